#include <platform/module_resources.h>

#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "fork_handlers.h"

namespace platform {
namespace {

// A reason a section cannot be read, with the error number the reader answers.
class SectionError : public std::runtime_error {
 public:
  SectionError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int error() const { return error_; }

 private:
  int error_;
};

// A file opened for reading ranges that are checked against its size first.
class BoundedFile {
 public:
  explicit BoundedFile(const std::string& path) : path_(path) {
    // A folder opens as a stream too; it is refused with the system's reason, as a missing file is.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) Fail("cannot open: " + error.message(), error.value());
    if (std::filesystem::is_directory(status))
      Fail("cannot open: " + std::make_error_code(std::errc::is_a_directory).message(), EISDIR);
    in_.open(path, std::ios::binary);
    if (!in_) {
      const int openError = errno;
      Fail(std::string("cannot open: ") + std::strerror(openError), openError);
    }
    in_.seekg(0, std::ios::end);
    const auto size = in_.tellg();
    if (size < 0) Fail("cannot read");
    size_ = static_cast<std::uint64_t>(size);
    if (size_ > kMaxModuleFileSize) Fail("too large", EFBIG);
  }

  // Fails unless the range lies within the file; called before anything is allocated for the range.
  void Require(std::uint64_t offset, std::uint64_t length) const {
    if (offset > size_ || length > size_ - offset) Fail("refers past its end");
  }

  void Read(std::uint64_t offset, std::uint64_t length, void* out) {
    Require(offset, length);
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(length));
    if (!in_) Fail("cannot read");
  }

  template <typename T>
  T ReadStruct(std::uint64_t offset) {
    T value;
    Read(offset, sizeof(T), &value);
    return value;
  }

  [[noreturn]] void Fail(const std::string& what, int error = ENOEXEC) const {
    throw SectionError(path_ + ": " + what, error);
  }

 private:
  std::string path_;
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

Elf64_Ehdr ReadElfHeader(BoundedFile& file) {
  const auto header = file.ReadStruct<Elf64_Ehdr>(0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) file.Fail("not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    file.Fail("not a 64-bit little-endian ELF file");
  }
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
    file.Fail("has no usable section table");
  return header;
}

// Section headers, with the extended numbering for counts and string-table indexes that do not fit.
std::vector<Elf64_Shdr> ReadSectionHeaders(BoundedFile& file, const Elf64_Ehdr& header,
                                           std::uint32_t& names) {
  const auto first = file.ReadStruct<Elf64_Shdr>(header.e_shoff);
  const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  names = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  if (count == 0 || count > kMaxModuleFileSize / sizeof(Elf64_Shdr) || names >= count) {
    file.Fail("has a malformed section table");
  }
  file.Require(header.e_shoff, count * sizeof(Elf64_Shdr));
  std::vector<Elf64_Shdr> sections(count);
  file.Read(header.e_shoff, count * sizeof(Elf64_Shdr), sections.data());
  return sections;
}

std::vector<char> ReadSectionBytes(BoundedFile& file, const Elf64_Shdr& section, std::uint64_t limit) {
  if (section.sh_type == SHT_NOBITS) file.Fail("section holds no data");
  if (section.sh_size > limit) file.Fail("section too large", EFBIG);
  file.Require(section.sh_offset, section.sh_size);
  std::vector<char> bytes(section.sh_size);
  file.Read(section.sh_offset, section.sh_size, bytes.data());
  return bytes;
}

// The NUL-terminated text at `offset` (cut at the end of `bytes` when unterminated).
std::string NameAt(const std::vector<char>& bytes, std::uint64_t offset) {
  if (offset >= bytes.size()) return {};
  const char* start = bytes.data() + offset;
  return std::string(start, strnlen(start, bytes.size() - offset));
}

std::vector<std::string> ReadSection(const std::string& path, const std::string& sectionName) {
  BoundedFile file(path);
  const Elf64_Ehdr header = ReadElfHeader(file);
  std::uint32_t namesIndex = 0;
  const auto sections = ReadSectionHeaders(file, header, namesIndex);
  const auto names = ReadSectionBytes(file, sections[namesIndex], kMaxResourceSectionSize);
  for (const auto& section : sections) {
    if (NameAt(names, section.sh_name) != sectionName) continue;
    const auto bytes = ReadSectionBytes(file, section, kMaxResourceSectionSize);
    // Each object file's text ends with its own NUL, and the linker may pad between them with more.
    std::vector<std::string> texts;
    for (std::uint64_t at = 0; at < bytes.size();) {
      std::string text = NameAt(bytes, at);
      at += text.size() + 1;
      if (!text.empty()) texts.push_back(std::move(text));
    }
    return texts;
  }
  file.Fail("has no section " + sectionName, ENOENT);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Resource names and types compare as the system's resource lookup does: without regard to ASCII case.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The lines of a text without their leading blanks and line ends, blank and comment lines left out.
std::vector<std::string_view> MeaningfulLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
    lines.push_back(line);
  }
  return lines;
}

// The first blank-separated word of `line` from `at` on (quotes around it removed); `at` moves past it.
std::string NextWord(std::string_view line, std::size_t& at) {
  at = line.find_first_not_of(" \t", at);
  if (at == std::string_view::npos) {
    at = line.size();
    return {};
  }
  if (line[at] == '"') {
    const std::size_t close = line.find('"', at + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    std::string word(line.substr(at + 1, end - at - 1));
    at = std::min(line.size(), end + 1);
    return word;
  }
  const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
  std::string word(line.substr(at, end - at));
  at = end;
  return word;
}

struct LoadedModules {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<const std::vector<ModuleResource>>> modules;
};

// Kept until the process ends, as the resources handed out. Its lock is held across every fork, so that a
// child forked while another thread reads a module's resources finds it free.
LoadedModules& Loaded() {
  return detail::TableHeldAcrossForks<LoadedModules, &LoadedModules::lock>();
}

// Made when the library is loaded, before any thread can fork.
[[maybe_unused]] const bool g_loadedReady = (Loaded(), true);

}  // namespace

bool ReadElfSectionTexts(const std::string& path, const std::string& sectionName,
                         std::vector<std::string>& texts, std::string& error) {
  try {
    texts = ReadSection(path, sectionName);
    return true;
  } catch (const SectionError& failure) {
    error = failure.what();
    errno = failure.error();
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
    errno = ENOMEM;
  }
  return false;
}

std::vector<ModuleResource> SplitModuleResources(std::string_view text) {
  std::vector<ModuleResource> resources;
  ModuleResource* open = nullptr;
  for (std::string_view line : MeaningfulLines(text)) {
    if (open != nullptr) {
      if (line == "END") {
        open = nullptr;
      } else {
        open->bytes.append(line);
        open->bytes.push_back('\n');
      }
      continue;
    }
    std::size_t at = 0;
    ModuleResource resource;
    resource.type = NextWord(line, at);
    resource.name = NextWord(line, at);
    resources.push_back(std::move(resource));
    open = &resources.back();
  }
  return resources;
}

const ModuleResource* FindModuleResource(const std::string& modulePath, const std::string& name,
                                         const std::string& type) {
  LoadedModules& loaded = Loaded();
  std::lock_guard<std::mutex> guard(loaded.lock);
  auto found = loaded.modules.find(modulePath);
  if (found == loaded.modules.end()) {
    std::vector<std::string> texts;
    std::string error;
    if (!ReadElfSectionTexts(modulePath, kModuleResourceSection, texts, error)) return nullptr;
    auto resources = std::make_unique<std::vector<ModuleResource>>();
    for (const std::string& text : texts) {
      std::vector<ModuleResource> blocks = SplitModuleResources(text);
      std::move(blocks.begin(), blocks.end(), std::back_inserter(*resources));
    }
    found = loaded.modules.emplace(modulePath, std::move(resources)).first;
  }
  for (const ModuleResource& resource : *found->second) {
    if (SameIgnoringCase(resource.type, type) && SameIgnoringCase(resource.name, name)) return &resource;
  }
  errno = ENOENT;
  return nullptr;
}

}  // namespace platform
