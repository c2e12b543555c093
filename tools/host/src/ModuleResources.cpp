#include "host/ModuleResources.h"

#include <elf.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace host {
namespace {

// A file opened for reading ranges that are checked against its size first.
class BoundedFile {
 public:
  explicit BoundedFile(const std::string& path) : path_(path) {
    // A folder opens as a stream too; it is refused with the system's reason, as a missing file is.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) Fail("cannot open: " + error.message());
    if (std::filesystem::is_directory(status))
      Fail("cannot open: " + std::make_error_code(std::errc::is_a_directory).message());
    in_.open(path, std::ios::binary);
    if (!in_) Fail(std::string("cannot open: ") + std::strerror(errno));
    in_.seekg(0, std::ios::end);
    const auto size = in_.tellg();
    if (size < 0) Fail("cannot read");
    size_ = static_cast<std::uint64_t>(size);
    if (size_ > kMaxModuleFileSize) Fail("too large");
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

  [[noreturn]] void Fail(const std::string& what) const { throw ModuleResourceError(path_ + ": " + what); }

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
  if (section.sh_size > limit) file.Fail("section too large");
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

}  // namespace

std::string ReadElfSection(const std::string& path, const std::string& sectionName) {
  BoundedFile file(path);
  const Elf64_Ehdr header = ReadElfHeader(file);
  std::uint32_t namesIndex = 0;
  const auto sections = ReadSectionHeaders(file, header, namesIndex);
  const auto names = ReadSectionBytes(file, sections[namesIndex], kMaxResourceSectionSize);
  for (const auto& section : sections) {
    if (NameAt(names, section.sh_name) != sectionName) continue;
    const auto bytes = ReadSectionBytes(file, section, kMaxResourceSectionSize);
    return NameAt(bytes, 0);
  }
  file.Fail("has no section " + sectionName);
}

PanelResources ReadModuleResources(const std::string& libraryPath) {
  return ParsePanelResources(ReadElfSection(libraryPath, kModuleResourceSection));
}

}  // namespace host
