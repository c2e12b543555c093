#pragma once
// A module's resources, read from the module file itself: they are text in a dedicated ELF section
// (kModuleResourceSection), so no module needs to be loaded or to export anything for them.
//
// The section holds one or more texts, each ended by a NUL: every object file linked into the module that
// carries resources adds its own text, in link order, with NUL padding between them. A text is a list of
// blocks, each a header line "TYPE NAME ..." and body lines up to a line "END"; blank lines and lines
// starting with '#' are ignored. A resource's bytes are its body lines, each without its leading and
// trailing blanks and ended by a line feed: a resource is text, and binary data is kept as text (a "KEY"
// block holds a key as hexadecimal text). The panels' dialogs, bitmaps and version record are such blocks
// (their own reader parses each text whole).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kModuleResourceSection = ".vorn_rsrc";

// Files and sections larger than these are refused before anything is allocated for them.
inline constexpr std::size_t kMaxModuleFileSize = std::size_t{1} << 30;
inline constexpr std::size_t kMaxResourceSectionSize = std::size_t{4} << 20;

// The texts of the named section of a 64-bit little-endian ELF file: its bytes split at every NUL, empty
// pieces (the padding between texts) left out; a last text without its NUL ends at the section's end.
// Every offset and size read from the file is checked against the file's size. False with errno set
// (ENOENT and the like for a file that cannot be opened, ENOEXEC for one that is not such a file or is
// malformed, EFBIG for one too large, ENOENT for a missing section) and `error` saying why
// ("<path>: <reason>").
bool ReadElfSectionTexts(const std::string& path, const std::string& sectionName,
                         std::vector<std::string>& texts, std::string& error);

struct ModuleResource {
  std::string type;
  std::string name;
  std::string bytes;
};

// The blocks of a resource text, in order. A block without its END runs to the end of the text.
std::vector<ModuleResource> SplitModuleResources(std::string_view text);

// The resource `name` of `type` in the module file at `modulePath`, from any text of its section, or null
// with errno set (ENOENT for a missing module, section or resource). Names and types compare without
// regard to ASCII case; where two blocks match, the first in the section counts. A module's resources are
// read on its first lookup and kept for the rest of the process, as a loaded module's resources are, so
// the result stays valid.
const ModuleResource* FindModuleResource(const std::string& modulePath, const std::string& name,
                                         const std::string& type);

}  // namespace platform
