// A module file's resource section as the host tool's panel reader and the runtime's resource lookup read
// it. The first byte picks the form of the rest: with its low bit clear, the rest is the whole module file
// (the ELF reader, every offset and size from outside); with it set, the rest is the content of the
// resource section of a small ELF file made here (the texts, their blocks and the panels). The section's
// texts are its bytes split at each NUL; every block of a text reads back as its lines say; the panel
// reader refuses a text only with its format error, and what it accepts it finds again by any case of
// its names. The file goes to this process's own scratch folder (fuzz_isolation.cpp).
#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <platform/module_resources.h>

#include "host/ModuleResources.h"
#include "host/PanelResources.h"
#include "test_env.h"

namespace {

// The module file, in this process's own scratch folder.
std::string ModulePath() {
  return relio::test::ScratchDir() + "/fuzzed.mdl";
}

// A relocatable 64-bit little-endian ELF file with three sections: none, the resource section holding
// `content`, and the section names.
std::string ElfWithSection(const std::string& content) {
  const std::string names =
      std::string("\0", 1) + platform::kModuleResourceSection + '\0' + ".shstrtab" + '\0';
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_REL;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  header.e_shstrndx = 2;
  const std::uint64_t contentAt = sizeof(Elf64_Ehdr);
  const std::uint64_t namesAt = contentAt + content.size();
  header.e_shoff = namesAt + names.size();
  Elf64_Shdr sections[3] = {};
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_PROGBITS;
  sections[1].sh_offset = contentAt;
  sections[1].sh_size = content.size();
  sections[2].sh_name = static_cast<std::uint32_t>(2 + std::strlen(platform::kModuleResourceSection));
  sections[2].sh_type = SHT_STRTAB;
  sections[2].sh_offset = namesAt;
  sections[2].sh_size = names.size();
  std::string file(reinterpret_cast<const char*>(&header), sizeof header);
  file += content;
  file += names;
  file.append(reinterpret_cast<const char*>(sections), sizeof sections);
  return file;
}

// The section's texts as its reader must give them: split at each NUL, empty pieces left out.
std::vector<std::string> SplitAtNul(const std::string& content) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = std::min(content.find('\0', at), content.size());
    if (end > at) texts.push_back(content.substr(at, end - at));
    at = end + 1;
  }
  return texts;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void CheckTexts(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (const platform::ModuleResource& resource : platform::SplitModuleResources(text)) {
      // A body is whole lines, each ended by its line feed, with no blank at either end of a line.
      if (!resource.bytes.empty() && resource.bytes.back() != '\n') std::abort();
      const std::string lines = "\n" + resource.bytes;
      for (const char* blankAtAnEnd : {" \n", "\t\n", "\r\n", "\n ", "\n\t", "\n\r"}) {
        if (lines.find(blankAtAnEnd) != std::string::npos) std::abort();
      }
    }
  }
  try {
    const host::PanelResources panels = host::ParsePanelResources(texts);
    for (const auto& [name, dialog] : panels.dialogs) {
      if (panels.FindDialog(Upper(name)) != &dialog) std::abort();
    }
    for (const auto& [name, bitmap] : panels.bitmaps) {
      if (panels.FindBitmap(Upper(name)) != &bitmap ||
          bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height) {
        std::abort();
      }
    }
  } catch (const host::ResourceFormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool madeHere = (data[0] & 1) != 0;
  if (madeHere && rest.size() > platform::kMaxResourceSectionSize) return 0;
  const std::string path = ModulePath();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << (madeHere ? ElfWithSection(rest) : rest);

  std::vector<std::string> texts;
  std::string error;
  const bool read = platform::ReadElfSectionTexts(path, platform::kModuleResourceSection, texts, error);
  if (madeHere && (!read || texts != SplitAtNul(rest))) std::abort();
  if (read) CheckTexts(texts);
  std::remove(path.c_str());
  return 0;
}
