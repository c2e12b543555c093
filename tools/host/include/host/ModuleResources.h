#pragma once
// Reads a module's panel resources from the library file itself: they are text in a dedicated ELF section
// (kModuleResourceSection), so the library needs no export for them and the host needs not load it.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "host/PanelResources.h"

namespace host {

inline constexpr const char* kModuleResourceSection = ".vorn_rsrc";

// Files and sections larger than these are refused before anything is allocated for them.
inline constexpr std::size_t kMaxModuleFileSize = std::size_t{1} << 30;
inline constexpr std::size_t kMaxResourceSectionSize = std::size_t{4} << 20;

// The file is missing, is not a 64-bit little-endian ELF file, is malformed or lacks the section.
class ModuleResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the named section of an ELF64 file, up to its first NUL. Every offset and size read from
// the file is checked against the file's size. Throws ModuleResourceError.
std::string ReadElfSection(const std::string& path, const std::string& sectionName);

// The parsed resources of a module file. Throws ModuleResourceError or ResourceFormatError.
PanelResources ReadModuleResources(const std::string& libraryPath);

}  // namespace host
