// A module's resources read from its file: the blocks of the resource text, and the lookup by name and
// type in a module file (this test program carries resources of its own).
#include <platform/module_resources.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "test_env.h"

// Both blocks are named SIGNKEY, so a lookup must match the type as well as the name. The BITMAP
// header carries extra words after the name, which are not part of the name.
extern "C" __attribute__((section(".vorn_rsrc"), used)) const char kOwnResources[] =
    "# resources of the platform tests\n"
    "KEY SIGNKEY\n"
    "  0011AA\n"
    "  BBCC\n"
    "END\n"
    "BITMAP SIGNKEY 1 1\n"
    "  6\n"
    "END\n";

namespace {

using platform::ModuleResource;

// Traced from the cases: each body line is trimmed at both ends, so "\tCD  " becomes "CD". Every
// kept line ends in a single \n, even after \r\n. Comment lines inside a block are skipped, a
// quoted name keeps its space, and text that ends without END still yields its block.
TEST(ModuleResources, TextSplitsIntoBlocksOfTypeNameAndBodyLines) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::vector<std::string>> resources;  // type, name, bytes
  } cases[] = {
      {"empty", "", {}},
      {"blanks and comments", "\n  # a comment\n\t\n", {}},
      {"one block", "KEY K\n  AB\n\tCD  \nEND\n", {{"KEY", "K", "AB\nCD\n"}}},
      {"header words after the name",
       "DIALOG D 390 244 \"MS Sans Serif\" 8\n  EDIT 1\nEND\n",
       {{"DIALOG", "D", "EDIT 1\n"}}},
      {"quoted name", "KEY \"A B\"\nX\nEND", {{"KEY", "A B", "X\n"}}},
      {"empty body, comment inside",
       "KEY E\n# no bytes\nEND\nKEY F\r\nZ\r\nEND\r\n",
       {{"KEY", "E", ""}, {"KEY", "F", "Z\n"}}},
      {"no END", "KEY K\nAB\n", {{"KEY", "K", "AB\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> split;
    // Each resource is flattened to a type, name and bytes triple so the cases compare as plain
    // vectors.
    for (const ModuleResource& resource : platform::SplitModuleResources(c.text))
      split.push_back({resource.type, resource.name, resource.bytes});
    EXPECT_EQ(split, c.resources);
  }
}

TEST(ModuleResources, AResourceIsFoundByNameAndTypeAndKept) {
  const ModuleResource* key = platform::FindModuleResource("/proc/self/exe", "SIGNKEY", "KEY");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->bytes, "0011AA\nBBCC\n");
  const ModuleResource* bitmap = platform::FindModuleResource("/proc/self/exe", "SIGNKEY", "BITMAP");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->bytes, "6\n");
  EXPECT_EQ(platform::FindModuleResource("/proc/self/exe", "SIGNKEY", "KEY"), key);  // read once, kept

  // A block of the second text of the section (another object file's), and names and types in any case.
  const struct {
    const char* name;
    const char* type;
    const char* bytes;
  } finds[] = {{"LATEKEY", "KEY", "DDEE\n"},
               {"latekey", "Key", "DDEE\n"},
               {"signkey", "key", "0011AA\nBBCC\n"},
               {"SignKey", "bitmap", "6\n"}};
  for (const auto& find : finds) {
    SCOPED_TRACE(std::string(find.name) + " " + find.type);
    const ModuleResource* found = platform::FindModuleResource("/proc/self/exe", find.name, find.type);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->bytes, find.bytes);
  }

  // The misses are an unknown name, a known name with the wrong type, and a module file that does
  // not exist.
  struct Miss {
    std::string module, name, type;
  } misses[] = {
      {"/proc/self/exe", "OTHER", "KEY"},
      {"/proc/self/exe", "SIGNKEY", "DIALOG"},
      {relio::test::TempPath("missing.mdl"), "SIGNKEY", "KEY"},
  };
  for (const Miss& miss : misses) {
    SCOPED_TRACE(miss.module + " " + miss.name + " " + miss.type);
    // Clearing errno first means a stale ENOENT cannot make the check pass.
    errno = 0;
    EXPECT_EQ(platform::FindModuleResource(miss.module, miss.name, miss.type), nullptr);
    EXPECT_EQ(errno, ENOENT);
  }
}

}  // namespace
