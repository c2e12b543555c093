/*
 * Tests the runtime helpers: directory path creation level by level, GUID strings, splitting and
 * joining path text, bounded path copies, executable and module names, process memory, free disk
 * space, folder deletion, file kind checks, and copying and moving files. Most tests build their
 * files in a fresh folder from relio::test::MakeTempDir, so tests never share files.
 * ExePathOverride makes the module-name helpers see a chosen executable path for one scope. The
 * real names are checked against the /proc/self/exe link and against a library loaded with dlopen.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "file_text.h"
#include "runtime/FileHelpers.h"
#include "runtime/GuidHelper.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/PathHelpers.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

using relio::test::ReadFile;
using relio::test::WriteFile;

// Sets VANTOREL_EXE_PATH for the life of the object.
class ExePathOverride {
 public:
  // Overwrite flag 1 replaces any earlier value. The destructor unsets the variable rather than
  // restoring an earlier value, so nested overrides leave none set.
  explicit ExePathOverride(const std::string& path) { ::setenv("VANTOREL_EXE_PATH", path.c_str(), 1); }
  ~ExePathOverride() { ::unsetenv("VANTOREL_EXE_PATH"); }
};

// The repeated "/a/b/c" case shows that an existing directory still counts as success. "//d///e/"
// shows that repeated separators are collapsed, which the check on base/d/e confirms. The empty
// path gives 0.
TEST(MakeDirectoryPath, CreatesEveryMissingLevel) {
  const std::string base = relio::test::MakeTempDir("mkdir");
  struct Case {
    std::string path;
    int result;
  } cases[] = {
      {base, 1},
      {base + "/a/b/c", 1},
      {base + "/a/b/c", 1},
      {base + "//d///e/", 1},
      {base + "/f/../g", 1},
      {"/", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MakeDirectoryPath(c.path), c.result);
    if (c.result == 1) {
      EXPECT_TRUE(fs::is_directory(c.path));
    }
  }
  EXPECT_TRUE(fs::is_directory(base + "/d/e"));
}

TEST(MakeDirectoryPath, StopsAtAFileInTheWayAndKeepsTheLevelsBefore) {
  const std::string base = relio::test::MakeTempDir("mkdir");
  fs::create_directories(base + "/one");
  WriteFile(base + "/one/two", "x");
  // Both functions run the same steps. On the second pass "new/one/two/three" and "kept/two/three"
  // already exist and still return 1.
  for (const auto& create : {&MakeDirectoryPath, &CreateDirectoryPath2}) {
    EXPECT_EQ(create(base + "/new/one/two/three"), 1);
    // "one/two" is a regular file, so creating below it fails, and so does creating "one/two"
    // itself, since a file holds the name.
    EXPECT_EQ(create(base + "/one/two/three"), 0);
    EXPECT_EQ(create(base + "/one/two"), 0);
    EXPECT_EQ(create(base + "/kept/two/three"), 1);
  }
  // "file" is only a name here, not an existing file, so every level is created.
  EXPECT_EQ(MakeDirectoryPath(base + "/made/file/x"), 1);
  EXPECT_TRUE(fs::is_regular_file(base + "/one/two"));
  EXPECT_FALSE(fs::exists(base + "/one/two/three"));
}

TEST(MakeDirectoryPath, RelativePathsStartAtTheCurrentFolder) {
  const std::string base = relio::test::MakeTempDir("relative");
  const fs::path previous = fs::current_path();
  // SetCurrentFolder changes the whole process's current folder, so the previous folder is put
  // back before the checks below.
  ASSERT_TRUE(SetCurrentFolder(base));
  EXPECT_EQ(MakeDirectoryPath("x/y"), 1);
  EXPECT_EQ(CreateDirectoryPath2("p/q"), 1);
  // GetCurrentFolder is compared with the canonical form, because it returns the path with links
  // resolved.
  EXPECT_EQ(GetCurrentFolder(), fs::canonical(base).string());
  // "x" exists in the current folder after the line above, yet the relative name is refused.
  EXPECT_FALSE(SetCurrentFolder("x"));
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_directory(base + "/x/y"));
  EXPECT_TRUE(fs::is_directory(base + "/p/q"));
}

TEST(GuidHelper, NewGuidsAreUpperCaseHexGroupsWithoutBracesAndUnique) {
  // The pattern accepts only upper-case hex in 8-4-4-4-12 groups, with no braces.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string guid = qivmisc::GuidHelper::NewGuidString();
    ASSERT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 1000u);
  const std::wstring wide = qivmisc::GuidHelper::NewGuidStringW();
  // 36 characters are 32 hex digits and 4 dashes, and no brace appears.
  EXPECT_EQ(wide.size(), 36u);
  EXPECT_EQ(wide.find(L'{'), std::wstring::npos);
}

// The skip is the root's length, for example "//srv/share/" is 12 characters. A relative path
// gives its first part ("logs/") or the whole name as root text, yet a skip of 0, and only the
// double-separator forms give a UNC root.
TEST(PathText, Roots) {
  struct Case {
    std::string path;
    std::string root;
    std::string uncRoot;
    std::size_t skip;
  } cases[] = {
      {"//srv/share/dir/file", "//srv/share/", "//srv/share", 12},
      {"\\\\srv\\share\\dir", "\\\\srv\\share\\", "\\\\srv\\share", 12},
      {"//srv/share", "//srv/share", "//srv/share", 11},
      {"//srv", "//srv", "//srv", 5},
      {"/var/log/relio", "/", "", 1},
      {"C:\\logs\\relio", "C:\\", "", 3},
      {"C:", "C:", "", 2},
      {"logs/relio", "logs/", "", 0},
      {"relio.log", "relio.log", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting from "stale" shows that GetPathRoot replaces the string rather than appending to
    // it.
    std::string root = "stale";
    GetPathRoot(c.path, root);
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(GetPathRootText(c.path), c.root);
    EXPECT_EQ(GetUncRoot(c.path), c.uncRoot);
    EXPECT_EQ(SkipPathRoot(c.path), c.skip);
    EXPECT_EQ(CopyWithoutRoot(c.path), c.path.substr(c.skip));
  }
  EXPECT_EQ(GetRootOfPath("/var/log"), "/");
  EXPECT_EQ(GetRootOfPath("D:\\x"), "D:\\");
  EXPECT_EQ(GetRootOfPath("//srv/share/x"), "//srv/share");
  // A relative path takes the root of the current folder.
  EXPECT_EQ(GetRootOfPath("relative"), GetCurrentRoot());
}

TEST(PathText, Classification) {
  struct Case {
    std::string path;
    bool absolute;
    bool validName;
  } cases[] = {
      {"/var/log", true, true}, {"C:\\x", true, true},   {"C:/x", true, true},    {"//srv/share", true, true},
      {"\\x", false, true},     {"logs/x", false, true}, {"C:x:y", false, false}, {"a|b", false, false},
      {"a<b", false, false},    {"a\"b", false, false},  {"what?", false, false}, {"*.log", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The cases show that a leading backslash alone is not absolute, while a drive with either
    // separator and a double-separator share are absolute. Any of | < " ? *, or "C:x:y", makes the
    // name invalid.
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
    EXPECT_EQ(IsValidPathName(c.path), c.validName);
  }
  EXPECT_TRUE(IsDotDot(".."));
  // Only exactly two dots match.
  EXPECT_FALSE(IsDotDot("..."));
}

TEST(PathText, Composition) {
  EXPECT_EQ(AppendPath("/var/log", "relio.log"), "/var/log/relio.log");
  EXPECT_EQ(AppendPath("/var/log/", "relio.log"), "/var/log/relio.log");
  // With no name to append, trailing separators are dropped, but a drive root keeps its separator.
  EXPECT_EQ(AppendPath("/var/log//"), "/var/log");
  EXPECT_EQ(AppendPath("C:\\"), "C:\\");
  EXPECT_EQ(ReplaceExtension("/logs/relio.log", ".BAK"), "/logs/relio.BAK");
  // A name without an extension gets the new one appended.
  EXPECT_EQ(ReplaceExtension("/logs/relio", ".BAK"), "/logs/relio.BAK");
  EXPECT_EQ(AppendTmp("relio.dmp"), "relio.dmp.tmp");
  EXPECT_EQ(AppendWildcard("/logs"), "/logs/*.*");
  EXPECT_EQ(AppendWildcard("/logs/"), "/logs/*.*");
  EXPECT_EQ(SanitizeFileName("a\\b/c:d?e\"f<g>h|i*j", '_'), "a_b_c_d_e_f_g_h_i*j");

  std::string path = "/logs/relio.log";
  // The return value is one past the separator's index: the '/' at index 5 gives 6, and the path
  // keeps what came before it.
  EXPECT_EQ(CutAtLastSeparator(path), 6u);
  EXPECT_EQ(path, "/logs");
  path = "C:relio.log";
  // The colon at index 1 counts as a separator here, so 2 is returned and only "C" remains.
  EXPECT_EQ(CutAtLastSeparator(path), 2u);
  EXPECT_EQ(path, "C");
  path = "relio.log";
  EXPECT_EQ(CutAtLastSeparator(path), 0u);
  // With nothing to cut, both calls return 0 and leave the path as it is.
  EXPECT_EQ(CutAtLastBackslash(path), 0);
  path = "a\\b/c";
  // Here 1 is returned, and the path keeps "a\\b", the part before the '/'.
  EXPECT_EQ(CutAtLastBackslash(path), 1);
  EXPECT_EQ(path, "a\\b");
}

// A copy into a path buffer holds at most 259 characters and its NUL, never writing past the 260 bytes; the
// text form says whether the whole source fit.
TEST(PathText, CopyPathKeepsTheBufferBound) {
  // The lengths straddle the limit: 259 still fits, while 260 and 1000 lose everything past 259
  // characters.
  const struct Case {
    std::size_t length;
    std::size_t copied;
  } cases[] = {{0, 0}, {1, 1}, {258, 258}, {259, 259}, {260, 259}, {1000, 259}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string source(c.length, 'p');
    // A cycling alphabet makes a cut at the wrong place show up as different text.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
    // The 8 trailing '#' bytes past the 260 usable bytes catch any write beyond the bound.
    char buffer[kPathBufferSize + 8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(CopyPath(buffer, source.c_str()), buffer);
    EXPECT_EQ(std::string(buffer), source.substr(0, c.copied));
    EXPECT_EQ(std::string(buffer + kPathBufferSize, 8), std::string(8, '#')) << "written past the buffer";

    std::string copy = "old";
    // The string form returns false only when characters were dropped, for example at lengths 260
    // and 1000.
    EXPECT_EQ(CopyPath(copy, source), c.copied == c.length);
    EXPECT_EQ(copy, source.substr(0, c.copied));
  }
  char buffer[kPathBufferSize] = "old";
  // A null source empties the buffer and returns it, while a null destination returns null.
  EXPECT_EQ(CopyPath(buffer, nullptr), buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(CopyPath(nullptr, "x"), nullptr);
}

TEST(ModuleNames, ExecutableFolderAndName) {
  struct Case {
    std::string exe;
    std::string folder;
    std::string name;
  } cases[] = {
      {"/opt/relio/bin/Relio.run", "/opt/relio/bin", "Relio.run"},
      {"/Relio.run", "error in misc_GetModuleDir1", ""},
      {"Relio.run", "error in misc_GetModuleDir1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    ExePathOverride override(c.exe);
    EXPECT_EQ(misc_GetModuleDir(), c.folder);
    EXPECT_EQ(GetExeFileName(), c.name);
    EXPECT_EQ(GetExeFilePath(), c.exe);
  }
  // The override ended with its scope, so these calls see the real /proc/self/exe link.
  const fs::path real = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(misc_GetModuleDir(), real.parent_path().string());
  EXPECT_EQ(GetExeFileName(), real.filename().string());
  EXPECT_EQ(GetExeFolder(), real.parent_path().string());
  EXPECT_STREQ(GetExeFolderStatic(), real.parent_path().c_str());
}

TEST(ModuleNames, CodeModuleIsTheFileHoldingThisCode) {
  // The runtime library is linked into this test program.
  const std::string real = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetCodeModuleFileName(), real);
  EXPECT_EQ(GetThisModuleFileName(), real);
  EXPECT_EQ(GetOwnModuleName(), real);
  EXPECT_EQ(GetThisModuleFolder(), fs::path(real).parent_path().string());
}

TEST(ModuleNames, CodeModuleOfALoadedLibraryIsTheLibrary) {
  void* library = ::dlopen(MODULE_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto probe = reinterpret_cast<const char* (*)()>(::dlsym(library, "ProbeCodeModuleFileName"));
  ASSERT_NE(probe, nullptr);
  // Both sides are made canonical, so a relative or linked MODULE_PROBE_PATH still compares equal
  // to the name the library reports.
  EXPECT_EQ(fs::canonical(probe()), fs::canonical(MODULE_PROBE_PATH));
  ::dlclose(library);
}

TEST(ProcessMemory, OwnProcessUsesMemoryAndAnEndedOneNone) {
  // 0 stands for the calling process, the same as passing its own pid.
  EXPECT_GT(ProcessMemoryInUse(0), 0u);
  EXPECT_GT(ProcessMemoryInUse(static_cast<std::uint32_t>(::getpid())), 0u);
  const pid_t child = ::fork();
  // The child leaves at once. Once waitpid has reaped it, its pid names no process, so the memory
  // in use is 0.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(ProcessMemoryInUse(static_cast<std::uint32_t>(child)), 0u);
}

TEST(FreeSpace, CountsTheVolumeOfThePath) {
  EXPECT_GT(FreeDiskBytes(relio::test::ScratchDir()), 0u);
  // Other tests write meanwhile: the megabytes lie between the bytes counted just before and just after.
  const std::uint64_t before = FreeDiskBytes(relio::test::ScratchDir());
  const std::uint64_t megabytes = FreeDiskSpaceMB(relio::test::ScratchDir());
  const std::uint64_t after = FreeDiskBytes(relio::test::ScratchDir());
  // Shifting by 20 turns bytes into whole megabytes, rounding down: 5,000,000,000 bytes >> 20
  // gives 4768.
  EXPECT_GE(megabytes, std::min(before, after) >> 20);
  EXPECT_LE(megabytes, std::max(before, after) >> 20);
  // A missing path gives 0 rather than the free space of a parent's volume.
  EXPECT_EQ(FreeDiskSpaceMB(relio::test::ScratchDir() + "/missing/x"), 0u);
  EXPECT_EQ(FreeDiskBytes(""), 0u);
}

TEST(FolderContents, DeleteFilesKeepsFoldersAndDeleteTreeRemovesAll) {
  const std::string base = relio::test::MakeTempDir("tree");
  const std::string outside = relio::test::MakeTempDir("outside");
  WriteFile(outside + "/keep.txt", "x");
  fs::create_directories(base + "/sub/deeper");
  WriteFile(base + "/a.txt", "x");
  WriteFile(base + "/sub/b.txt", "x");
  WriteFile(base + "/sub/deeper/c.txt", "x");
  // A read-only file and a link to a folder outside the tree are placed so that DeleteFolderTree
  // has to remove both.
  fs::permissions(base + "/sub/b.txt", fs::perms::owner_read);
  fs::create_directory_symlink(outside, base + "/sub/link");

  EXPECT_TRUE(HasSubfolders(base));
  EXPECT_TRUE(IsFolderNonEmpty(base));
  // A relative folder is refused, and the same holds for DeleteFolderTree below.
  EXPECT_FALSE(DeleteFilesInFolder("relative/folder"));
  EXPECT_TRUE(DeleteFilesInFolder(base));
  EXPECT_FALSE(fs::exists(base + "/a.txt"));
  // Only files directly in the folder go; "sub" and the files under it stay.
  EXPECT_TRUE(fs::exists(base + "/sub/b.txt"));

  EXPECT_FALSE(DeleteFolderTree("relative/folder"));
  EXPECT_FALSE(DeleteFolderTree(base + "/sub/link")) << "a link to a folder is not a folder tree";
  EXPECT_TRUE(DeleteFolderTree(base));
  EXPECT_FALSE(fs::exists(base));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt")) << "links are removed, never followed";

  const std::string empty = relio::test::MakeTempDir("empty");
  EXPECT_FALSE(HasSubfolders(empty));
  EXPECT_FALSE(IsFolderNonEmpty(empty));
  EXPECT_FALSE(IsFolderReadOnly(empty));
  // Checking whether the folder is read-only leaves no "~.tmp" file behind.
  EXPECT_FALSE(fs::exists(empty + "/~.tmp"));
}

TEST(FileTests, ExistenceKindsAndVolumes) {
  const std::string base = relio::test::MakeTempDir("kinds");
  WriteFile(base + "/file", "x");
  EXPECT_TRUE(PathExists(base) && IsDirectory(base) && !IsFile(base));
  EXPECT_TRUE(PathExists(base + "/file") && IsFile(base + "/file") && !IsDirectory(base + "/file"));
  EXPECT_FALSE(PathExists(base + "/missing") || IsFile(base + "/missing") || IsDirectory(base + "/missing"));
  EXPECT_TRUE(HasDirectoryAttribute(0x10 | 0x01));
  EXPECT_FALSE(HasDirectoryAttribute(0x20));
  // A missing path gives DRIVE_NO_ROOT_DIR, and the memory-backed /dev/shm is reported as a RAM
  // disk.
  EXPECT_EQ(GetDriveTypeOfPath(base + "/missing"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeOfPath("/dev/shm"), DRIVE_RAMDISK);
  EXPECT_TRUE(IsDirectory(GetTempFolder()));
  // The check reads errno, so it has to be set just before the call.
  errno = EEXIST;
  EXPECT_TRUE(LastErrorIsAlreadyExists());
}

TEST(FileMoves, CopyAndMoveOverOrNot) {
  const std::string base = relio::test::MakeTempDir("moves");
  WriteFile(base + "/a", "first");
  WriteFile(base + "/b", "second");
  EXPECT_TRUE(CopyFileOver(base + "/a", base + "/b"));
  EXPECT_EQ(ReadFile(base + "/b"), "first");
  WriteFile(base + "/b", "second");
  // MoveFileSimple refuses an existing target and leaves its contents untouched.
  EXPECT_FALSE(MoveFileSimple(base + "/a", base + "/b"));
  EXPECT_EQ(ReadFile(base + "/b"), "second");
  EXPECT_TRUE(MoveFileSimple(base + "/a", base + "/c"));
  // MoveFileOver replaces the target and removes the source, as the next two checks show.
  EXPECT_TRUE(MoveFileOver(base + "/c", base + "/b"));
  EXPECT_EQ(ReadFile(base + "/b"), "first");
  EXPECT_FALSE(fs::exists(base + "/c"));
  EXPECT_FALSE(CopyFileOver(base + "/missing", base + "/d"));
}

}  // namespace
