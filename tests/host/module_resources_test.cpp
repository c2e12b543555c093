#include "host/ModuleResources.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "test_env.h"

// Resource text carried by this test program itself, as a module carries its own.
extern "C" __attribute__((section(".vorn_rsrc"), used)) const char kOwnResources[] =
    "DIALOG IDD_SELF_SETUP 390 244 \"MS Sans Serif\" 8\n"
    "  EDIT 1100 7 7 35 12 \"\" readonly\n"
    "END\n"
    "BITMAP SELF 1 1\n"
    "  6\n"
    "END\n"
    "KEY SELFKEY\n"  // a key the module carries is no panel's and is passed over
    "  0011AA\n"
    "END\n";

namespace host {
namespace {

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WriteFile(const std::string& name, const std::vector<char>& bytes) {
  const std::string path = relio::test::TempPath(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Elf64_Ehdr HeaderOf(const std::vector<char>& image) {
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  return header;
}

// The index of the section holding our resources in `image`.
std::size_t ResourceSectionIndex(const std::vector<char>& image) {
  const Elf64_Ehdr header = HeaderOf(image);
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header.e_shoff);
  const char* names = image.data() + sections[header.e_shstrndx].sh_offset;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    if (std::strcmp(names + sections[i].sh_name, kModuleResourceSection) == 0) return i;
  }
  ADD_FAILURE() << "no resource section in the test program";
  return 0;
}

Elf64_Shdr& SectionAt(std::vector<char>& image, std::size_t index) {
  const Elf64_Ehdr header = HeaderOf(image);
  return reinterpret_cast<Elf64_Shdr*>(image.data() + header.e_shoff)[index];
}

TEST(ModuleResources, ReadsTheSectionOfAnElfFile) {
  const PanelResources resources = ReadModuleResources("/proc/self/exe");
  ASSERT_NE(resources.FindDialog("IDD_SELF_SETUP"), nullptr);
  EXPECT_TRUE(resources.FindDialog("IDD_SELF_SETUP")->Find(1100)->readOnly);
  ASSERT_NE(resources.FindBitmap("SELF"), nullptr);
  EXPECT_EQ(ReadElfSection("/proc/self/exe", kModuleResourceSection),
            std::vector<std::string>{kOwnResources});
}

TEST(ModuleResources, RefusesMissingForeignAndDamagedFiles) {
  const std::vector<char> image = ReadAll("/proc/self/exe");
  ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
  const std::size_t resources = ResourceSectionIndex(image);

  struct Case {
    const char* name;
    std::function<void(std::vector<char>&)> damage;
  };
  const Case cases[] = {
      {"empty file", [](std::vector<char>& bytes) { bytes.clear(); }},
      {"text file",
       [](std::vector<char>& bytes) {
         bytes.assign({'h', 'e', 'l', 'l', 'o', '\n'});
       }},
      {"header only", [](std::vector<char>& bytes) { bytes.resize(sizeof(Elf64_Ehdr)); }},
      {"32-bit class", [](std::vector<char>& bytes) { bytes[EI_CLASS] = ELFCLASS32; }},
      {"big-endian data", [](std::vector<char>& bytes) { bytes[EI_DATA] = ELFDATA2MSB; }},
      {"section table past the end",
       [](std::vector<char>& bytes) {
         auto* header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
         header->e_shoff = bytes.size() + 4096;
       }},
      {"section count overflowing",
       [](std::vector<char>& bytes) {
         auto* header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
         header->e_shnum = 0;
         SectionAt(bytes, 0).sh_size = ~std::uint64_t{0};
       }},
      {"section count far past the file",  // refused before a gigabyte is allocated for it
       [](std::vector<char>& bytes) {
         reinterpret_cast<Elf64_Ehdr*>(bytes.data())->e_shnum = 0;
         SectionAt(bytes, 0).sh_size = kMaxModuleFileSize / sizeof(Elf64_Shdr) - 1;
       }},
      {"name table index out of range",
       [](std::vector<char>& bytes) { reinterpret_cast<Elf64_Ehdr*>(bytes.data())->e_shstrndx = 0xFEFF; }},
      {"resource data past the end",
       [&](std::vector<char>& bytes) { SectionAt(bytes, resources).sh_offset = ~std::uint64_t{0} - 8; }},
      {"resource data too large",
       [&](std::vector<char>& bytes) { SectionAt(bytes, resources).sh_size = std::uint64_t{1} << 40; }},
      {"resource section without data",
       [&](std::vector<char>& bytes) { SectionAt(bytes, resources).sh_type = SHT_NOBITS; }},
      {"resource section renamed",
       [&](std::vector<char>& bytes) {
         const Elf64_Ehdr header = HeaderOf(bytes);
         const auto offset =
             SectionAt(bytes, header.e_shstrndx).sh_offset + SectionAt(bytes, resources).sh_name;
         bytes[offset + 1] = 'X';
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> damaged = image;
    c.damage(damaged);
    EXPECT_THROW(ReadModuleResources(WriteFile("damaged", damaged)), ModuleResourceError);
  }
  EXPECT_THROW(ReadModuleResources(relio::test::TempPath("missing.mdl")), ModuleResourceError);
}

// A file that cannot be opened is named with the system's reason, a folder included.
TEST(ModuleResources, NamesWhyAFileCannotBeOpened) {
  const std::string folder = relio::test::TempPath("folder.mdl");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{relio::test::TempPath("missing.mdl"), "No such file or directory"},
               {folder, "Is a directory"}};
  for (const auto& c : cases) {
    try {
      ReadModuleResources(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const ModuleResourceError& error) {
      EXPECT_EQ(std::string(error.what()), c.path + ": cannot open: " + c.reason);
    }
  }
}

TEST(ModuleResources, UnterminatedSectionEndsAtTheSectionEnd) {
  std::vector<char> image = ReadAll("/proc/self/exe");
  const Elf64_Shdr section = SectionAt(image, ResourceSectionIndex(image));
  const std::string text(kOwnResources);
  // Drop the terminator: the reader must stop at the section's end, not run past it.
  SectionAt(image, ResourceSectionIndex(image)).sh_size = text.size();
  EXPECT_EQ(ReadElfSection(WriteFile("unterminated", image), kModuleResourceSection),
            std::vector<std::string>{text});
  EXPECT_EQ(section.sh_size, text.size() + 1);
}

// A module's section holds one text per object file that carries resources, in link order, with NUL
// padding between them: every text is read, and each on its own, so a block left open in one text does not
// swallow the next. Keywords and names compare without regard to case.
TEST(ModuleResources, EveryTextOfTheSectionIsRead) {
  const std::vector<char> image = ReadAll("/proc/self/exe");
  const std::size_t index = ResourceSectionIndex(image);
  // The image with its resource section's content replaced, placed at the end of the file.
  const auto withSection = [&](const std::string& content) {
    std::vector<char> bytes = image;
    SectionAt(bytes, index).sh_offset = bytes.size();
    SectionAt(bytes, index).sh_size = content.size();
    bytes.insert(bytes.end(), content.begin(), content.end());
    return WriteFile("texts", bytes);
  };
  const std::string dialog =
      "DIALOG IDD_FIRST_SETUP 390 244 \"MS Sans Serif\" 8\n  EDIT 1100 7 7 35 12 \"\"\nEND\n";
  const std::string bitmap = "bitmap Second 1 1\n  6\nEND\n";
  const std::string key = "Key K\n  0011AA\nEND\n";
  const struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> texts;
  } cases[] = {
      {"one text", dialog + bitmap + '\0', {dialog + bitmap}},
      {"two texts", dialog + '\0' + bitmap + '\0', {dialog, bitmap}},
      {"padding between and after",
       dialog + std::string(7, '\0') + key + '\0' + bitmap + std::string(3, '\0'),
       {dialog, key, bitmap}},
      {"padding first, last without NUL", std::string(4, '\0') + bitmap + '\0' + dialog, {bitmap, dialog}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = withSection(c.content);
    EXPECT_EQ(ReadElfSection(path, kModuleResourceSection), c.texts);
    const PanelResources resources = ReadModuleResources(path);
    EXPECT_NE(resources.FindDialog("idd_first_setup"), nullptr);
    EXPECT_NE(resources.FindBitmap("SECOND"), nullptr);
  }

  // A block left open at the end of its text is refused, not closed by the next text's lines.
  const std::string open = "DIALOG IDD_OPEN_SETUP 390 244 \"MS Sans Serif\" 8\n  EDIT 1100 7 7 35 12 \"\"\n";
  EXPECT_THROW(ReadModuleResources(withSection(open + '\0' + dialog + '\0')), ResourceFormatError);
  // A name is unique across the texts, as within one, whatever its case.
  EXPECT_THROW(ReadModuleResources(withSection(bitmap + '\0' + "BITMAP SECOND 1 1\n  6\nEND\n")),
               ResourceFormatError);
}

}  // namespace
}  // namespace host
