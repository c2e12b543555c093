// The class library's files and the confined writer for files a peer sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <platform/confined_file.h>
#include <platform/disk_file.h>
#include <platform/mem_file.h>

#include "file_text.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

using relio::test::ReadFile;

TEST(MemFile, ReadsWritesAndSeeksLikeAFile) {
  platform::MemFile file;
  file.Write("abcdef", 6);
  EXPECT_EQ(file.Seek(2, platform::File::SeekFrom::begin), 2u);
  file.Write("XY", 2);
  // Overwriting inside the data keeps the length, since bytes 2 and 3 end before 6.
  EXPECT_EQ(file.GetLength(), 6u);
  EXPECT_EQ(file.Seek(-1, platform::File::SeekFrom::end), 5u);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 1u);  // short only at the end
  EXPECT_EQ(buffer[0], 'f');
  // Seeking past the end is allowed and does not grow the file; the final check still finds six
  // bytes.
  EXPECT_EQ(file.Seek(10, platform::File::SeekFrom::begin), 10u);
  EXPECT_EQ(file.Read(buffer, 1), 0u);  // past the end: nothing
  // From position 10, an offset of -11 lands at -1, before the start, so Seek throws instead of
  // moving.
  EXPECT_THROW(file.Seek(-11, platform::File::SeekFrom::current), platform::FileError);
  EXPECT_EQ(std::string(file.bytes().begin(), file.bytes().end()), "abXYef");
}

TEST(DiskFile, OpensFilesButNotFoldersAndReportsTimes) {
  const std::string folder = relio::test::MakeTempDir("disk");
  platform::DiskFile file;
  // Failure is a false return with errno set, so errno is checked right after each call.
  EXPECT_FALSE(file.Open(folder, platform::DiskFile::Mode::read));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(file.Open(folder + "/missing", platform::DiskFile::Mode::read));
  EXPECT_EQ(errno, ENOENT);

  ASSERT_TRUE(file.Open(folder + "/f", platform::DiskFile::Mode::createWrite));
  file.Write("hello", 5);
  file.Close();
  // utimensat takes the access time first and the modification time second.
  const timespec times[2] = {{1600000000, 100}, {1700000000, 200}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/f").c_str(), times, 0), 0);
  ASSERT_TRUE(file.Open(folder + "/f", platform::DiskFile::Mode::read));
  EXPECT_EQ(file.GetLength(), 5u);
  platform::FileTimes fileTimes;
  ASSERT_TRUE(file.GetTimes(fileTimes));
  // FileTimes count 100 ns ticks from kFileTimeOf1970: 1600000000 s is 1600000000 × 10000000
  // ticks, and 100 ns adds one tick, as 200 ns adds two below.
  EXPECT_EQ(fileTimes.lastAccess, platform::kFileTimeOf1970 + 1600000000ull * 10000000 + 1);
  EXPECT_EQ(fileTimes.lastWrite, platform::kFileTimeOf1970 + 1700000000ull * 10000000 + 2);
  // utimensat does not set a creation time, so only a lower bound is checked.
  EXPECT_GE(fileTimes.creation, platform::kFileTimeOf1970);
}

// The regular-file forms, for paths a person types: what is no regular file is refused at once (a pipe
// nobody writes or reads would leave the open waiting), and an existing file is emptied only once it is
// known to be one.
TEST(DiskFile, RegularFormsRefuseWhatIsNoRegularFileWithoutWaiting) {
  const std::string folder = relio::test::MakeTempDir("regular");
  const std::string pipe = folder + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    platform::DiskFile::Mode mode;
    int error;  // 0: opened
  } cases[] = {
      {pipe, platform::DiskFile::Mode::readRegular, EINVAL},
      {pipe, platform::DiskFile::Mode::writeRegular, ENXIO},  // no reader: refused by the open itself
      {"/dev/null", platform::DiskFile::Mode::readRegular, EINVAL},
      {"/dev/null", platform::DiskFile::Mode::writeRegular, EINVAL},
      {folder, platform::DiskFile::Mode::readRegular, EISDIR},
      {folder + "/missing", platform::DiskFile::Mode::readRegular, ENOENT},
      {folder + "/new", platform::DiskFile::Mode::writeRegular, 0},
  };
  for (const auto& c : cases) {
    platform::DiskFile file;
    // Cleared so that a failed open that sets no errno reads as 0 rather than as a value left by
    // an earlier case.
    errno = 0;
    const bool opened = file.Open(c.path, c.mode);
    const int error = opened ? 0 : errno;
    EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
  }

  const std::string text = folder + "/text";
  { std::ofstream(text) << "old content"; }
  platform::DiskFile file;
  ASSERT_TRUE(file.Open(text, platform::DiskFile::Mode::writeRegular));
  file.Write("new", 3);
  file.Close();
  EXPECT_EQ(ReadFile(text), "new");  // emptied first
  ASSERT_TRUE(file.Open(text, platform::DiskFile::Mode::readRegular));
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);  // reads wait as usual: the whole file comes
}

// Each test gets two temporary folders: root, to which the writer is confined, and outside, which
// no write may reach.
class ConfinedWriter : public ::testing::Test {
 protected:
  ConfinedWriter()
      : root(relio::test::MakeTempDir("confined")), outside(relio::test::MakeTempDir("outside")) {}
  std::string root;
  std::string outside;
};

TEST_F(ConfinedWriter, WritesUnderItsNameOnlyOnCommit) {
  {
    platform::ConfinedFileWriter writer;
    ASSERT_TRUE(writer.OpenFolder(root, {"a", "b"}));
    ASSERT_TRUE(writer.Create("f.txt"));
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.SetTimes(
        platform::FileTimes{0, platform::kFileTimeOf1970 + 10000000, platform::kFileTimeOf1970 + 20000000}));
    // Before Commit nothing has the target name, because the data goes to a temporary file.
    EXPECT_FALSE(fs::exists(root + "/a/b/f.txt"));
    ASSERT_TRUE(writer.Commit());
  }
  EXPECT_EQ(ReadFile(root + "/a/b/f.txt"), "abc");
  struct stat status {};
  ASSERT_EQ(::stat((root + "/a/b/f.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 2);
  // A single entry shows that Commit renamed the temporary file rather than leaving it beside the
  // target.
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/a/b"), fs::directory_iterator()), 1);

  // Without Commit the temporary file goes and the earlier file stays.
  {
    platform::ConfinedFileWriter writer;
    ASSERT_TRUE(writer.OpenFolder(root, {"a", "b"}));
    ASSERT_TRUE(writer.Create("f.txt"));
    ASSERT_TRUE(writer.Write("new", 3));
  }
  EXPECT_EQ(ReadFile(root + "/a/b/f.txt"), "abc");
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/a/b"), fs::directory_iterator()), 1);
}

// The temporary name holds the target's name plus a suffix: names up to the longest file name still work.
TEST_F(ConfinedWriter, NamesUpToTheLongestFileNameAreWritten) {
  for (std::size_t length : {1u, 200u, 235u, 240u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    platform::ConfinedFileWriter writer;
    ASSERT_TRUE(writer.OpenFolder(root, {}));
    // errno is printed so that a refusal from the name limit can be told from another failure.
    ASSERT_TRUE(writer.Create(name)) << std::strerror(errno);
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFile(root + "/" + name), "abc");
  }
  // Each length names a different file, so all five stay side by side in root.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 5);
}

TEST_F(ConfinedWriter, RefusesNamesLinksAndFilesInTheWay) {
  fs::create_symlink(outside, root + "/link");
  // A regular file whose name is later asked for as a folder.
  std::ofstream(root + "/plain") << "x";
  struct Case {
    std::vector<std::string> folders;
    int error;
  } cases[] = {
      {{".."}, EINVAL},  {{"."}, EINVAL},     {{""}, EINVAL},
      {{"a/b"}, EINVAL}, {{"link"}, ENOTDIR}, {{"plain"}, ENOTDIR},  // a link to a folder is not entered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders[0]);
    platform::ConfinedFileWriter writer;
    EXPECT_FALSE(writer.OpenFolder(root, c.folders));
    // OpenFolder reports each refusal through errno.
    EXPECT_EQ(errno, c.error);
    // After a failed OpenFolder, Create refuses too, so nothing can be written.
    EXPECT_FALSE(writer.Create("f"));
  }
  platform::ConfinedFileWriter writer;
  ASSERT_TRUE(writer.OpenFolder(root, {}));
  // The file name must also be a single name component, with no separator, dot entries or empty
  // string.
  for (const char* name : {"..", ".", "", "x/y"}) EXPECT_FALSE(writer.Create(name)) << name;
  // The link into outside was never followed, so nothing landed there.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ConfinedWriter, ReplacesALinkInPlaceOfTheFileWithoutWritingThroughIt) {
  std::ofstream(outside + "/target") << "keep";
  // A link that sits where the target file goes and points at a file outside root.
  fs::create_symlink(outside + "/target", root + "/f");
  platform::ConfinedFileWriter writer;
  ASSERT_TRUE(writer.OpenFolder(root, {}));
  ASSERT_TRUE(writer.Create("f"));
  ASSERT_TRUE(writer.Write("new", 3));
  ASSERT_TRUE(writer.Commit());
  // Commit replaced the link itself with a regular file at that name.
  EXPECT_FALSE(fs::is_symlink(root + "/f"));
  EXPECT_EQ(ReadFile(root + "/f"), "new");
  // The file the link pointed to keeps its content: nothing was written through the link.
  EXPECT_EQ(ReadFile(outside + "/target"), "keep");
}

}  // namespace
