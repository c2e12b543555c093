// The folder part of a path, as the registry hives and the log files use it, and the entry, folder and
// volume calls the runtime's file helpers forward to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/file_system.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "test_env.h"

namespace {

// The folder is everything before the last slash. A name with no slash gets ".", and a name
// directly under the root gets "/". Only the final slash is dropped, so "logs//a.log" keeps
// "logs/". A trailing slash leaves an empty name, and a backslash is an ordinary character.
TEST(FileSystem, FolderAndNameOfPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  for (const Case& c :
       {Case{"/etc/vantorel/hklm.reg", "/etc/vantorel", "hklm.reg"}, Case{"/hklm.reg", "/", "hklm.reg"},
        Case{"hklm.reg", ".", "hklm.reg"}, Case{"logs/a.log", "logs", "a.log"}, Case{"", ".", ""},
        Case{"/var/log/", "/var/log", ""}, Case{"logs//a.log", "logs/", "a.log"},
        Case{"a\\b.log", ".", "a\\b.log"}}) {
    EXPECT_EQ(platform::FolderOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::NameOfPath(c.path), c.name) << c.path;
  }
}

// A scratch folder holding a file "file", a folder "folder" with a file "inner", and "link" to the folder.
class FileSystemEntries : public ::testing::Test {
 protected:
  // Each test builds these entries in its own scratch folder from MakeTempDir, so no test sees
  // another's changes.
  FileSystemEntries() : root(relio::test::MakeTempDir("entries")) {
    std::ofstream(At("file")) << "x";
    ::mkdir(At("folder").c_str(), 0777);
    std::ofstream(At("folder/inner")) << "y";
    // "link" points at the folder, so each call below shows whether it follows symbolic links.
    EXPECT_EQ(::symlink(At("folder").c_str(), At("link").c_str()), 0);
  }

  std::string At(const std::string& name) const { return root + "/" + name; }

  const std::string root;
};

// A regular file reports kOther, not a kind of its own. With followLinks set, the link reports its
// target's kind (kFolder); without it, the link itself is kOther. A missing entry is kMissing
// either way.
TEST_F(FileSystemEntries, KindOfEntry) {
  struct Case {
    const char* name;
    bool followLinks;
    platform::EntryKind kind;
  };
  for (const Case& c :
       {Case{"file", true, platform::EntryKind::kOther}, Case{"folder", true, platform::EntryKind::kFolder},
        Case{"link", true, platform::EntryKind::kFolder}, Case{"link", false, platform::EntryKind::kOther},
        Case{"missing", true, platform::EntryKind::kMissing},
        Case{"missing", false, platform::EntryKind::kMissing}}) {
    EXPECT_EQ(platform::KindOfEntry(At(c.name), c.followLinks), c.kind) << c.name << " " << c.followLinks;
  }
}

// Only an entry that is itself a regular file counts. A link to a regular file, a folder, a link
// to a folder, a FIFO and a missing name are all refused.
TEST_F(FileSystemEntries, IsRegularFileNeverFollowsALink) {
  ASSERT_EQ(::symlink(At("file").c_str(), At("file-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool regular;
  };
  for (const Case& c : {Case{"file", true}, Case{"file-link", false}, Case{"folder", false},
                        Case{"link", false}, Case{"fifo", false}, Case{"missing", false}}) {
    EXPECT_EQ(platform::IsRegularFile(At(c.name)), c.regular) << c.name;
  }
}

// Each size is applied to the result of the previous one. Cutting 10 bytes to 4 leaves "0123",
// then growing to 6 pads with two NUL bytes, and 0 empties the file.
TEST_F(FileSystemEntries, ResizeFileCutsAndExtends) {
  std::ofstream(At("file"), std::ios::trunc) << "0123456789";
  struct Case {
    std::uint64_t size;
    const char* content;
  };
  for (const Case& c : {Case{4, "0123"}, Case{6, "0123\0\0"}, Case{0, ""}}) {
    ASSERT_TRUE(platform::ResizeFile(At("file"), c.size)) << c.size;
    std::ifstream in(At("file"), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string(c.content, c.size)) << c.size;
  }

  struct Failure {
    const char* name;
    std::uint64_t size;
    int error;
  };
  // A size of 2^63 is larger than any file the system allows, so the call fails with EFBIG rather
  // than creating a sparse file.
  for (const Failure& f : {Failure{"missing", 0, ENOENT}, Failure{"folder", 0, EISDIR},
                           Failure{"file", std::uint64_t{1} << 63, EFBIG}}) {
    errno = 0;
    EXPECT_FALSE(platform::ResizeFile(At(f.name), f.size)) << f.name;
    EXPECT_EQ(errno, f.error) << f.name;
  }
}

// ListFolder replaces the vector's contents instead of appending to them. It lists "." and "..",
// and lists the link under its own name. On failure the vector is left empty and errno holds the
// reason.
TEST_F(FileSystemEntries, ListFolderNamesEveryEntry) {
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(platform::ListFolder(root, names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "file", "folder", "link"}));

  names = {"stale"};
  errno = 0;
  EXPECT_FALSE(platform::ListFolder(At("missing"), names));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(names.empty());
  errno = 0;
  EXPECT_FALSE(platform::ListFolder(At("file"), names));
  EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(FileSystemEntries, RemoveRenameAndPermissions) {
  struct Case {
    const char* what;
    std::function<bool()> call;
    bool succeeds;
    int error;          // errno on failure
    const char* gone;   // an entry that no longer exists afterwards, or ""
    const char* stays;  // an entry that still exists afterwards, or ""
  };
  // RemoveFile on the link removes only the link, and on a folder it fails with EISDIR.
  // RemoveFolder refuses a non-empty folder with ENOTEMPTY. RenameNoReplace fails with EEXIST when
  // the target exists and leaves the source in place, while Rename overwrites the target.
  const Case cases[] = {
      {"remove file", [&] { return platform::RemoveFile(At("file")); }, true, 0, "file", ""},
      {"remove missing file", [&] { return platform::RemoveFile(At("missing")); }, false, ENOENT, "", ""},
      {"remove link, not its folder", [&] { return platform::RemoveFile(At("link")); }, true, 0, "link",
       "folder/inner"},
      {"remove non-empty folder", [&] { return platform::RemoveFolder(At("folder")); }, false, ENOTEMPTY, "",
       "folder"},
      {"remove folder as file", [&] { return platform::RemoveFile(At("folder")); }, false, EISDIR, "",
       "folder"},
      {"remove missing folder", [&] { return platform::RemoveFolder(At("missing")); }, false, ENOENT, "", ""},
      {"rename onto existing, no replace",
       [&] { return platform::RenameNoReplace(At("file"), At("folder/inner")); }, false, EEXIST, "", "file"},
      {"rename to free name, no replace", [&] { return platform::RenameNoReplace(At("file"), At("moved")); },
       true, 0, "file", "moved"},
      {"rename missing, no replace", [&] { return platform::RenameNoReplace(At("missing"), At("moved")); },
       false, ENOENT, "", ""},
      {"rename replacing", [&] { return platform::Rename(At("file"), At("folder/inner")); }, true, 0, "file",
       "folder/inner"},
      {"rename missing", [&] { return platform::Rename(At("missing"), At("moved")); }, false, ENOENT, "", ""},
      {"permissions of missing", [&] { return platform::SetPermissions(At("missing"), 0666); }, false, ENOENT,
       "", ""},
  };
  for (const Case& c : cases) {
    errno = 0;
    const bool succeeded = c.call();
    // errno is saved straight after the call, before the checks that follow can change it.
    const int error = errno;
    EXPECT_EQ(succeeded, c.succeeds) << c.what;
    if (!c.succeeds) {
      EXPECT_EQ(error, c.error) << c.what;
    }
    if (*c.gone != '\0') {
      EXPECT_EQ(::access(At(c.gone).c_str(), F_OK), -1) << c.what;
    }
    if (*c.stays != '\0') {
      EXPECT_EQ(::access(At(c.stays).c_str(), F_OK), 0) << c.what;
    }
    // Put the entries back for the next case.
    ::unlink(At("moved").c_str());
    // Recreating "file" and "inner" restores whatever the previous case removed or renamed away.
    // This means every case starts from the same entries.
    std::ofstream(At("file")) << "x";
    std::ofstream(At("folder/inner")) << "y";
    // The link usually survived the case, so EEXIST is expected here; any other error means the
    // restore failed.
    if (::symlink(At("folder").c_str(), At("link").c_str()) != 0) {
      EXPECT_EQ(errno, EEXIST);
    }
  }
}

// Masking with 07777 instead of 0777 makes any stray setuid, setgid or sticky bit fail the
// comparison. The folder can be removed only after its one file is gone.
TEST_F(FileSystemEntries, SetPermissionsAndRemoveEmptyFolder) {
  ASSERT_TRUE(platform::SetPermissions(At("file"), 0400));
  struct stat status {};
  ASSERT_EQ(::stat(At("file").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0400u);

  ASSERT_TRUE(platform::RemoveFile(At("folder/inner")));
  EXPECT_TRUE(platform::RemoveFolder(At("folder")));
  EXPECT_EQ(platform::KindOfEntry(At("folder"), true), platform::EntryKind::kMissing);
}

// The new file must be an empty regular file with exactly the requested mode. Any existing name is
// then refused with EEXIST: a file, a folder, a link to a folder, or the same name created a
// moment ago.
TEST_F(FileSystemEntries, CreateNewFileNeverReusesAnEntry) {
  ASSERT_TRUE(platform::CreateNewFile(At("new"), 0600));
  struct stat status {};
  ASSERT_EQ(::lstat(At("new").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A link whose target is missing is refused too, and its target is not created through it.
  ASSERT_EQ(::symlink(At("target").c_str(), At("dangling").c_str()), 0);
  for (const char* name : {"new", "file", "folder", "link", "dangling"}) {
    errno = 0;
    EXPECT_FALSE(platform::CreateNewFile(At(name), 0600)) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  // This is checked without following links, so it shows that the dangling link's target was
  // really not created.
  EXPECT_EQ(platform::KindOfEntry(At("target"), false), platform::EntryKind::kMissing);
}

// Each call gives a path that did not exist before: the prefix plus six characters, naming an
// empty regular file with mode 0600. When the prefix's folder is missing, the result is an empty
// string.
TEST_F(FileSystemEntries, CreateUniqueFileGivesAFreshPrivateFileEachTime) {
  const std::string first = platform::CreateUniqueFile(At("out."));
  const std::string second = platform::CreateUniqueFile(At("out."));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(path.rfind(At("out."), 0), 0u) << path;
    EXPECT_EQ(path.size(), At("out.").size() + 6) << path;
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(platform::CreateUniqueFile(At("missing/out.")), "");
}

// A missing name in an existing folder counts as writable because it could be created. A link,
// even to a writable file, counts as not writable, and so do a folder and any path under a missing
// folder or under a file.
TEST_F(FileSystemEntries, CanWriteOrCreateFile) {
  ASSERT_EQ(::symlink(At("file").c_str(), At("file-link").c_str()), 0);
  std::ofstream(At("read-only")) << "z";
  ASSERT_EQ(::chmod(At("read-only").c_str(), 0444), 0);
  const bool privileged = ::geteuid() == 0;  // write access is never refused to root
  struct Case {
    const char* name;
    bool writable;
  };
  for (const Case& c : {Case{"file", true}, Case{"missing", true}, Case{"folder/new", true},
                        Case{"file-link", false}, Case{"folder", false}, Case{"missing/new", false},
                        Case{"file/new", false}, Case{"read-only", privileged}}) {
    EXPECT_EQ(platform::CanWriteOrCreateFile(At(c.name)), c.writable) << c.name;
  }
}

// GetCurrentFolder returns the resolved path, so it is compared with realpath of the folder. A
// failed change leaves the previous folder current. The starting folder is restored at the end so
// later tests keep their working folder.
TEST_F(FileSystemEntries, CurrentFolder) {
  const std::string before = platform::GetCurrentFolder();
  ASSERT_FALSE(before.empty());
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(At("folder").c_str(), resolved), nullptr);

  ASSERT_TRUE(platform::SetCurrentFolder(At("folder")));
  EXPECT_EQ(platform::GetCurrentFolder(), resolved);
  errno = 0;
  EXPECT_FALSE(platform::SetCurrentFolder(At("missing")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::GetCurrentFolder(), resolved);
  ASSERT_TRUE(platform::SetCurrentFolder(before));
}

// The scratch folder must get some known kind, while a path that does not exist gives kUnknown.
// /dev/shm is checked only where it exists, and there it must report a RAM disk.
TEST(FileSystem, KindOfVolume) {
  EXPECT_NE(platform::KindOfVolume(relio::test::ScratchDir()), platform::VolumeKind::kUnknown);
  EXPECT_EQ(platform::KindOfVolume("/no/such/volume/path"), platform::VolumeKind::kUnknown);
  EXPECT_EQ(platform::KindOfVolume("/proc"), platform::VolumeKind::kFixed);  // a type with no kind of its own
  if (platform::IsFolder("/dev/shm")) {
    EXPECT_EQ(platform::KindOfVolume("/dev/shm"), platform::VolumeKind::kRamDisk);
  }
}

}  // namespace
