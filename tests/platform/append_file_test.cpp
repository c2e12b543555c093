// Files written as logs and archives are: the append-only file and the file held under its lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <platform/append_file.h>
#include <platform/locked_file.h>

#include "file_text.h"
#include "test_env.h"

namespace {

using relio::test::ReadFile;

// Each case gets its own folder from MakeTempDir and a path in it where no file exists yet, so
// cases never see one another's files.
class AppendFileTest : public ::testing::Test {
 protected:
  AppendFileTest() : folder(relio::test::MakeTempDir("append")), path(folder + "/file.log") {}

  const std::string folder;
  const std::string path;
};

TEST_F(AppendFileTest, RefusesASymbolicLinkInItsPlace) {
  const std::string target = folder + "/target";
  std::ofstream(target) << "kept";
  // Open must refuse a link whether it points at an existing file or at nothing, failing with
  // ELOOP. The checks after the loop show that neither target was written to and that the dangling
  // one was not created.
  for (const std::string& linkTarget : {target, folder + "/missing"}) {
    std::filesystem::remove(path);
    ASSERT_EQ(::symlink(linkTarget.c_str(), path.c_str()), 0);
    platform::AppendFile file;
    // Cleared so that the check below sees only the value that Open sets.
    errno = 0;
    EXPECT_FALSE(file.Open(path, 0640)) << linkTarget;
    EXPECT_EQ(errno, ELOOP) << linkTarget;
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

TEST_F(AppendFileTest, WriteGatherAppendsEveryPieceInOrder) {
  std::ofstream(path) << "before|";
  // More pieces than one system write takes, some of them empty.
  std::vector<std::string> texts;
  // For i = 0, 7, 14 and so on, the piece is empty: 358 of the 2500 pieces carry no bytes.
  for (int i = 0; i < 2500; ++i) texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
  std::vector<platform::AppendFile::Piece> pieces;
  // The expected text starts with the existing content, because appending must keep what was
  // there.
  std::string expected = "before|";
  for (const std::string& text : texts) {
    // Each piece points into the strings of `texts`, which must stay unchanged until WriteGather
    // has run.
    pieces.push_back({text.data(), text.size()});
    expected += text;
  }

  platform::AppendFile file;
  ASSERT_TRUE(file.Open(path, 0640));
  ASSERT_TRUE(file.WriteGather(pieces.data(), pieces.size()));
  std::uint64_t size = 0;
  ASSERT_TRUE(file.Size(size));
  // Size counts the whole file, including the 7 bytes of "before|" written before Open.
  EXPECT_EQ(size, expected.size());
  file.Close();
  EXPECT_EQ(ReadFile(path), expected);

  errno = 0;
  // After Close, a write fails with EBADF instead of reaching the file.
  EXPECT_FALSE(file.WriteGather(pieces.data(), 1));  // closed
  EXPECT_EQ(errno, EBADF);
}

TEST_F(AppendFileTest, TwoWritersBothAppendAtTheEndOfANewPrivateFile) {
  platform::AppendFile first;
  platform::AppendFile second;
  ASSERT_TRUE(first.Open(path, 0640));
  ASSERT_TRUE(second.Open(path, 0640));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // Only bits beyond 0640 are checked, because the process umask may remove bits but must never
  // add any.
  EXPECT_EQ(status.st_mode & 0777 & ~0640u, 0u);  // no more access than asked for

  const auto append = [](platform::AppendFile& writer, const std::string& text) {
    const platform::AppendFile::Piece piece{text.data(), text.size()};
    return writer.WriteGather(&piece, 1);
  };
  // The writes alternate between the two handles. Each lands at the current end, so neither handle
  // overwrites what the other wrote at its own earlier offset.
  ASSERT_TRUE(append(first, "one "));
  ASSERT_TRUE(append(second, "two "));
  ASSERT_TRUE(append(first, "three "));
  EXPECT_EQ(ReadFile(path), "one two three ");
}

TEST_F(AppendFileTest, AttributesFitTheirRoomOrAreRefused) {
  platform::AppendFile file;
  ASSERT_TRUE(file.Open(path, 0640));
  // A failed first set is taken to mean the file system has no extended attributes, and the case
  // is skipped.
  if (!file.SetAttribute("user.relio.test", "1234567890")) {
    GTEST_SKIP() << "no extended attributes on this file system";
  }
  // Set to "stale" beforehand, so the check shows that GetAttribute replaced the value.
  std::string value = "stale";
  ASSERT_TRUE(file.GetAttribute("user.relio.test", value, 10));
  EXPECT_EQ(value, "1234567890");
  // The value has 10 bytes. A room of 9, or of 0, is too small and gives ERANGE.
  for (std::size_t room : {std::size_t{9}, std::size_t{0}}) {
    errno = 0;
    EXPECT_FALSE(file.GetAttribute("user.relio.test", value, room)) << room;
    EXPECT_EQ(errno, ERANGE) << room;
  }
  errno = 0;
  // An attribute that was never set fails with ENODATA.
  EXPECT_FALSE(file.GetAttribute("user.relio.other", value, 10));
  EXPECT_EQ(errno, ENODATA);
}

TEST_F(AppendFileTest, LockedFileAppendsTruncatesAndTellsItsFacts) {
  std::ofstream(path) << "head|";
  platform::LockedFile file = platform::LockedFile::Open(path, platform::LockedFile::Use::kAppend,
                                                         std::chrono::milliseconds(0), 0640);
  ASSERT_TRUE(file.IsValid());
  ASSERT_TRUE(file.WriteAll("tail", 4));
  platform::LockedFile::Facts facts;
  ASSERT_TRUE(file.GetFacts(facts));
  EXPECT_TRUE(facts.regular);
  // 9 bytes: the 5 of "head|" plus the 4 of "tail".
  EXPECT_EQ(facts.size, 9u);
  // Cutting the file back to 5 bytes leaves exactly "head|".
  ASSERT_TRUE(file.Truncate(5));
  EXPECT_EQ(ReadFile(path), "head|");

  // Opened for reading, a folder is no regular file; a missing file is not created.
  platform::LockedFile folderFile =
      platform::LockedFile::Open(folder, platform::LockedFile::Use::kRead, std::chrono::milliseconds(0));
  ASSERT_TRUE(folderFile.IsValid());
  ASSERT_TRUE(folderFile.GetFacts(facts));
  EXPECT_FALSE(facts.regular);
  EXPECT_FALSE(platform::LockedFile::Open(folder + "/missing", platform::LockedFile::Use::kRead,
                                          std::chrono::milliseconds(0))
                   .IsValid());
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

}  // namespace
