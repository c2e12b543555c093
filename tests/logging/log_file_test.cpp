// The log file: batches, rotation into ".BAK" and gzip archives, purging, the cross-process mutex.
#include <gtest/gtest.h>

#include <platform/kernel_objects.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "log_test_support.h"
#include "object_lock_holder.h"
#include "runtime/LockedFile.h"
#include "runtime/LogArchive.h"
#include "runtime/LogFile.h"
#include "runtime/LogFilePath.h"
#include "test_env.h"
#include "thread_state.h"

namespace QivLog {
namespace {

using qivmisc::LockedFile;
using relio::test::DebugOutputCapture;
using relio::test::FileExists;
using relio::test::GunzipWithSystemTool;
using relio::test::ReadFile;
using relio::test::WriteFile;

// Seconds in an hour and in a day, in the same unit as the fixture's std::time_t clock, used to
// move now_ in the age and purge tests.
constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;

// Turns a local calendar time into std::time_t through std::mktime; the month is 1-based and the
// year absolute, shifted to tm's 0-based month and years since 1900, and tm_isdst = -1 lets mktime
// decide daylight saving itself, so the result matches local time stamps.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Each test gets a fresh temporary folder holding the path module.log and a fixed local noon
// clock; tests move time only by assigning now_.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = relio::test::MakeTempDir("log");
    path_ = folder_ + "/module.log";
    now_ = LocalTime(2026, 6, 15, 12, 0, 0);
  }

  // The clock lambda captures this and reads now_ at every call, so later changes to now_ reach a
  // file made earlier; files made here share the mutex name "module" unless another is passed, and
  // the tests pass settings as {age hours, size MiB, archive days}.
  std::unique_ptr<LogFile> MakeFile(LogRotationSettings settings, const std::string& mutexName = "module") {
    auto file = std::make_unique<LogFile>(path_, mutexName, settings);
    file->SetClock([this] { return now_; });
    return file;
  }

  // One batch of `text` at level 1; whether it reached the file.
  static bool WriteBatch(LogFile& file, const std::string& text) {
    // Open reports through `opened` whether the file could be opened and returns whether the mutex
    // was taken; Append runs only for an opened file, but Close always runs with the mutex flag so
    // a taken mutex is given back even when opening failed. The result is `opened`, not whether
    // Append wrote.
    bool opened = false;
    const bool mutexHeld = file.Open(1, opened);
    if (opened) file.Append(text.data(), text.size());
    file.Close(mutexHeld, 1);
    return opened;
  }

  // The archive name a rotation at `when` gives this log; tests pass the clock value the rotation
  // saw.
  std::string ArchiveAt(std::time_t when) const { return ArchivePathOf(path_, when); }

  // Collects every ".GZ" name in the folder, of any log, sorted; the size check keeps compare
  // within the name, and the match is case-sensitive.
  std::vector<std::string> Archives() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".GZ") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Rotated logs moved aside for archiving: "module.log.BAK.<pid>.<n>".
  std::vector<std::string> PrivateBackups() const {
    // regex_match needs the whole name to match, so the plain ".BAK" and hand-made names such as
    // ".BAK.old" are not counted; the static regex is built once for all calls.
    static const std::regex privateName(R"(module\.log\.BAK\.\d+\.\d+)");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, privateName)) names.push_back(name);
    }
    return names;
  }

  // Sets a user extended attribute on a scratch file to learn whether this file system takes one;
  // the scratch file is removed either way, and the age test skips when setxattr fails.
  static bool SupportsCreationTime(const std::string& folder) {
    const std::string probe = folder + "/xattr-probe";
    WriteFile(probe, "x");
    const bool supported = ::setxattr(probe.c_str(), "user.vantorel.created", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return supported;
  }

  std::string folder_;
  std::string path_;
  std::time_t now_ = 0;
};

TEST_F(LogFileTest, BatchesAppendWithCrLfLineEndsAndAnEmptyFileIsRemoved) {
  // With a 100 MiB limit neither batch rotates, so both land in one file.
  auto file = MakeFile({48, 100, 2});
  ASSERT_TRUE(WriteBatch(*file, "one\ntwo\n"));
  ASSERT_TRUE(WriteBatch(*file, "raw\r\n"));
  // Every "\n" gains a "\r" before it, even one already preceded by "\r": "raw\r\n" is written as
  // "raw\r\r\n".
  EXPECT_EQ(ReadFile(path_), "one\r\ntwo\r\nraw\r\r\n");
  // The created file grants no permission bits to others.
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);

  // After the file is cut to zero bytes, an empty batch leaves it empty and it is removed at
  // Close.
  std::filesystem::resize_file(path_, 0);
  ASSERT_TRUE(WriteBatch(*file, ""));
  EXPECT_FALSE(FileExists(path_));
}

TEST_F(LogFileTest, SizeRotationArchivesThePreviousBackupThatInflatesToItExactly) {
  // A size limit of 0 rotates after every batch, so the first batch's file is renamed to ".BAK" at
  // Close and module.log is gone.
  auto file = MakeFile({48, 0, 2});
  ASSERT_TRUE(WriteBatch(*file, "first batch\n"));
  EXPECT_FALSE(FileExists(path_));
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "first batch\r\n");

  std::string large;
  // About 20000 lines make a backup far larger than one gzip buffer, so the archive must reproduce
  // a big file byte for byte.
  for (int i = 0; i < 20000; ++i) large += "line " + std::to_string(i) + " of a larger batch\n";
  ASSERT_TRUE(WriteBatch(*file, large));
  const std::string replacedBackup = ReadFile(BackupPathOf(path_));
  // Five seconds later the third rotation stamps a different archive name, giving two archives:
  // the first backup under the old stamp, the large one under now_.
  now_ += 5;
  ASSERT_TRUE(WriteBatch(*file, "third\n"));

  ASSERT_EQ(Archives().size(), 2u);
  std::string inflated;
  ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
  EXPECT_EQ(inflated, replacedBackup);
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "third\r\n");
}

TEST_F(LogFileTest, TwoRotationsInOneSecondKeepBothBackupsInTheArchive) {
  auto file = MakeFile({48, 0, 2});
  // All four rotations see the same clock second, so the first three backups append to one archive
  // name, in order, and only the fourth batch stays in ".BAK".
  for (const char* batch : {"one\n", "two\n", "three\n", "four\n"}) ASSERT_TRUE(WriteBatch(*file, batch));
  ASSERT_EQ(Archives().size(), 1u);
  std::string inflated;
  ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
  EXPECT_EQ(inflated, "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "four\r\n");
}

TEST_F(LogFileTest, ZeroZipDaysReplacesTheBackupWithoutArchives) {
  // Zero archive days turn archiving off: each rotation deletes the old ".BAK" and puts the log in
  // its place.
  auto file = MakeFile({48, 0, 0});
  ASSERT_TRUE(WriteBatch(*file, "one\n"));
  ASSERT_TRUE(WriteBatch(*file, "two\n"));
  EXPECT_TRUE(Archives().empty());
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "two\r\n");
}

TEST_F(LogFileTest, AnArchiveThatCannotBeWrittenKeepsTheBackupAndIsRetried) {
  auto file = MakeFile({48, 0, 2});
  ASSERT_TRUE(WriteBatch(*file, "kept backup\n"));
  // A directory under the archive's name makes the compression fail.
  std::filesystem::create_directory(ArchiveAt(now_));  // nothing can be written under the archive's name

  // With the archive failed, the old backup is kept and the log is not rotated, so "waiting" stays
  // in module.log and the directory stays empty.
  ASSERT_TRUE(WriteBatch(*file, "waiting\n"));
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "kept backup\r\n");
  EXPECT_EQ(ReadFile(path_), "waiting\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(ArchiveAt(now_)));

  std::filesystem::remove(ArchiveAt(now_));
  // Once the name is free the held-back rotation runs: the old backup is archived and the log, now
  // holding both later batches, becomes the new ".BAK".
  ASSERT_TRUE(WriteBatch(*file, "more\n"));
  std::string inflated;
  ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
  EXPECT_EQ(inflated, "kept backup\r\n");
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "waiting\r\nmore\r\n");
}

TEST_F(LogFileTest, AFailedAppendLeavesAnExistingArchiveAsItWas) {
  const std::string archive = ArchiveAt(now_);
  const std::string input = folder_ + "/input";
  WriteFile(input, "first member\n");
  // GzipFileToFile is called directly here, outside any LogFile.
  ASSERT_TRUE(GzipFileToFile(input, archive));
  const std::string before = ReadFile(archive);

  // A missing input leaves an existing archive byte for byte as it was and creates no new archive
  // file.
  EXPECT_FALSE(GzipFileToFile(folder_ + "/missing-input", archive));
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_FALSE(GzipFileToFile(folder_ + "/missing-input", folder_ + "/new.GZ"));
  EXPECT_FALSE(FileExists(folder_ + "/new.GZ"));
}

TEST_F(LogFileTest, ArchivingLeavesTheMutexToWritersOfOtherProcesses) {
  auto file = MakeFile({48, 0, 2});
  std::string large;
  for (int i = 0; i < 20000; ++i) large += "line " + std::to_string(i) + " of a rotated log\n";
  // The large batch rotates at once, so the ".BAK" holds it when the next rotation starts
  // archiving.
  ASSERT_TRUE(WriteBatch(*file, large));
  const std::string backup = ReadFile(BackupPathOf(path_));

  // While this process compresses the ".BAK", a writer of another process appends its batches. Each one
  // waits for the mutex and is dropped after 3010 ms when the rotating process still holds it.
  constexpr int kOtherBatches = 3;
  int otherStatus = -1;
  // The archive writer forks a second writer while the rotating process compresses; the child's
  // 100 MiB limit keeps its batches in module.log, and its exit code counts the batches it
  // dropped.
  file->SetArchiveWriter([&](const std::string& input, const std::string& archive) {
    const pid_t other = ::fork();
    if (other == 0) {
      LogFile otherFile(path_, "module", {48, 100, 2});
      int dropped = 0;
      for (int i = 0; i < kOtherBatches; ++i) {
        dropped += WriteBatch(otherFile, "other process batch " + std::to_string(i) + "\n") ? 0 : 1;
      }
      ::_exit(dropped);
    }
    // The rotation waits for the child inside the writer, so the child's batches can only go
    // through if the rotating process has released the mutex before compressing; otherwise each
    // one times out and the exit code is nonzero.
    if (other > 0) ::waitpid(other, &otherStatus, 0);
    return GzipFileToFile(input, archive);
  });
  ASSERT_TRUE(WriteBatch(*file, "rotating batch\n"));

  ASSERT_TRUE(WIFEXITED(otherStatus)) << otherStatus;
  EXPECT_EQ(WEXITSTATUS(otherStatus), 0) << "batches the other process dropped";
  // The child's batches start a fresh module.log after the rotation, and the rotating batch is the
  // new ".BAK".
  EXPECT_EQ(ReadFile(path_), "other process batch 0\r\nother process batch 1\r\nother process batch 2\r\n");
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "rotating batch\r\n");
  std::string inflated;
  ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
  EXPECT_EQ(inflated, backup);
  // The backup moved aside for archiving is removed once its archive is written.
  EXPECT_TRUE(PrivateBackups().empty());
}

TEST_F(LogFileTest, AnArchiveThatFailsAfterTheRotationKeepsItsDataForTheNextOne) {
  const struct {
    const char* name;
    LogFile::ArchiveWriter failingWriter;
  } cases[] = {
      {"fails", [](const std::string&, const std::string&) { return false; }},
      {"throws",
       [](const std::string&, const std::string&) -> bool { throw std::runtime_error("no space"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling SetUp again gives each case a new folder and clock, so leftovers of the earlier case
    // are not seen.
    SetUp();
    auto file = MakeFile({48, 0, 2});
    ASSERT_TRUE(WriteBatch(*file, "one\n"));
    file->SetArchiveWriter(c.failingWriter);
    ASSERT_TRUE(WriteBatch(*file, "two\n"));
    EXPECT_TRUE(Archives().empty());
    // The failed archive's input survives as one private ".BAK.<pid>.<n>" file holding the first
    // batch, while the rotation itself went ahead.
    const std::vector<std::string> kept = PrivateBackups();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(folder_ + "/" + kept[0]), "one\r\n");
    EXPECT_EQ(ReadFile(BackupPathOf(path_)), "two\r\n");

    // With the real gzip writer back, the next rotation archives the leftover first and then the
    // current backup, both into the archive for this second.
    file->SetArchiveWriter(&GzipFileToFile);
    ASSERT_TRUE(WriteBatch(*file, "three\n"));
    std::string inflated;
    ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
    EXPECT_EQ(inflated, "one\r\ntwo\r\n");
    EXPECT_TRUE(PrivateBackups().empty());
    EXPECT_EQ(ReadFile(BackupPathOf(path_)), "three\r\n");
  }
}

TEST_F(LogFileTest, LeftoversAreArchivedOldestFirstUnlessTheirOwnerStillHoldsThem) {
  auto file = MakeFile({48, 0, 2});
  ASSERT_TRUE(WriteBatch(*file, "one\n"));
  const std::string backup = BackupPathOf(path_);
  // Left by processes that ended while archiving; the older lines lie in the later name.
  const auto now = std::filesystem::file_time_type::clock::now();
  // The ".2" file gets the older modification time, so archiving by age puts it before ".1"
  // despite its larger number.
  WriteFile(backup + ".999999.2", "older leftover\r\n");
  std::filesystem::last_write_time(backup + ".999999.2", now - std::chrono::hours(2));
  WriteFile(backup + ".999999.1", "newer leftover\r\n");
  std::filesystem::last_write_time(backup + ".999999.1", now - std::chrono::hours(1));
  WriteFile(backup + ".999999.3", "being archived\r\n");
  // ".old" does not fit the private backup pattern and must be left alone.
  WriteFile(backup + ".old", "kept by hand\r\n");

  std::string inflated;
  {
    // Taking the lock on ".3" with no wait stands in for a live owner still archiving it.
    LockedFile owner = LockedFile::Open(backup + ".999999.3", O_RDONLY, std::chrono::milliseconds(0));
    ASSERT_TRUE(owner.IsValid());
    ASSERT_TRUE(WriteBatch(*file, "two\n"));
    ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
    // The locked leftover is skipped; the others follow oldest first, and the current backup comes
    // last.
    EXPECT_EQ(inflated, "older leftover\r\nnewer leftover\r\none\r\n");
    EXPECT_EQ(PrivateBackups(), std::vector<std::string>{"module.log.BAK.999999.3"});
  }

  // Once the lock is released at the end of the block, the next rotation, one second later,
  // archives ".3" before the new backup, and ".old" remains.
  now_ += 1;
  ASSERT_TRUE(WriteBatch(*file, "three\n"));
  ASSERT_TRUE(GunzipWithSystemTool(ArchiveAt(now_), inflated));
  EXPECT_EQ(inflated, "being archived\r\ntwo\r\n");
  EXPECT_TRUE(PrivateBackups().empty());
  EXPECT_EQ(ReadFile(backup + ".old"), "kept by hand\r\n");
}

TEST_F(LogFileTest, ConcurrentAppendsToOneArchiveKeepEveryMemberWhole) {
  // Processes rotating in the same second append to the same archive at once.
  const std::string archive = ArchiveAt(now_);
  // Two threads each append the same input three times to one archive, so appends of both race.
  constexpr int kAppendsEach = 3;
  std::string contents[2];
  std::uint32_t noise = 12345;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < 30000; ++i) {
      // A linear congruential step varies the values in each line, so the two inputs differ
      // throughout.
      noise = noise * 1103515245u + 12345u;
      contents[writer] += "writer " + std::to_string(writer) + " line " + std::to_string(i) + " value " +
                          std::to_string(noise) + "\r\n";
    }
    WriteFile(folder_ + "/input" + std::to_string(writer), contents[writer]);
  }
  int written[2] = {0, 0};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 2; ++writer) {
    writers.emplace_back([&, writer] {
      for (int i = 0; i < kAppendsEach; ++i) {
        written[writer] += GzipFileToFile(folder_ + "/input" + std::to_string(writer), archive) ? 1 : 0;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(written[0], kAppendsEach);
  EXPECT_EQ(written[1], kAppendsEach);

  std::string inflated;
  ASSERT_TRUE(GunzipWithSystemTool(archive, inflated));
  int members[2] = {0, 0};
  // Walks the inflated text: at each position it picks the writer whose whole input starts there,
  // assumes writer 1 when writer 0's does not, and then checks that full input; a member split or
  // mixed with the other fails there.
  for (std::size_t at = 0; at < inflated.size();) {
    const int writer = inflated.compare(at, contents[0].size(), contents[0]) == 0 ? 0 : 1;
    ASSERT_EQ(inflated.compare(at, contents[writer].size(), contents[writer]), 0) << "mixed member at " << at;
    ++members[writer];
    at += contents[writer].size();
  }
  EXPECT_EQ(members[0], kAppendsEach);
  EXPECT_EQ(members[1], kAppendsEach);
}

TEST_F(LogFileTest, SizeLimitUsesSixtyFourBitArithmetic) {
  // 4096 MiB is 2^32 bytes: computed in 32 bits the limit would be 0 and every batch would rotate.
  auto file = MakeFile({48, 4096, 2});
  // Two small batches stay far under 4096 MiB, so no ".BAK" appears.
  ASSERT_TRUE(WriteBatch(*file, "small\n"));
  ASSERT_TRUE(WriteBatch(*file, "small\n"));
  EXPECT_FALSE(FileExists(BackupPathOf(path_)));
}

TEST_F(LogFileTest, AgeRotationCountsWholeHoursAndIgnoresAClockSetBack) {
  if (!SupportsCreationTime(folder_)) GTEST_SKIP() << "no extended attributes on this file system";
  auto file = MakeFile({48, 100, 2});
  // The first batch creates the file, so its creation time is this clock value and every step
  // below measures from it.
  const std::time_t created = now_;
  ASSERT_TRUE(WriteBatch(*file, "created\n"));

  const struct {
    std::time_t age;
    bool rotates;
  } steps[] = {{48 * kHour + 59 * 60, false}, {-1000 * kDay, false}, {49 * kHour, true}};
  for (const auto& step : steps) {
    now_ = created + step.age;
    ASSERT_TRUE(WriteBatch(*file, "batch\n"));
    EXPECT_EQ(FileExists(BackupPathOf(path_)), step.rotates) << step.age;
  }
}

TEST_F(LogFileTest, PurgeDeletesOnlyExpiredArchivesOfThisLog) {
  // A size limit of 0 makes every batch rotate, and two archive days set the purge age.
  auto file = MakeFile({48, 0, 2});
  const struct {
    std::string name;
    bool kept;
  } entries[] = {
      {"module.log." + std::string("20260614120000") + ".GZ", true},  // 1 day old
      {"module.log.20260612115959.GZ", false},                        // just over 3 days old
      {"module.log.20240101000000.GZ", false},                        // 2024
      {"module.log.2024010100000.GZ", true},                          // 13 characters
      {"module.log.202401010000000.GZ", true},                        // 15 characters
      {"module.log.abcdefghijklmn.GZ", true},                         // not a stamp
      {"other.log.20240101000000.GZ", true},                          // another log
      {"module.log.20270101000000.GZ", true},  // stamped after now: the clock was set back
  };
  // Each name is a one-byte file, so only the name decides what purge does.
  for (const auto& entry : entries) WriteFile(folder_ + "/" + entry.name, "x");
  // Expired by their names, but no archive files of this log: a folder, and a link to a file.
  std::filesystem::create_directory(folder_ + "/module.log.20200101000000.GZ");
  const std::string link = folder_ + "/module.log.20210101000000.GZ";
  std::filesystem::create_symlink(folder_ + "/other.log.20240101000000.GZ", link);

  // The first batch only makes a ".BAK"; the second rotation finds one to archive, and that is
  // when purge runs.
  ASSERT_TRUE(WriteBatch(*file, "one\n"));
  ASSERT_TRUE(WriteBatch(*file, "two\n"));  // the first rotation with a ".BAK" purges

  // Only archives of this log whose name carries a 14-digit stamp past the limit and not after now
  // are deleted.
  for (const auto& entry : entries)
    EXPECT_EQ(FileExists(folder_ + "/" + entry.name), entry.kept) << entry.name;
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/module.log.20200101000000.GZ"));
  // A directory and a symbolic link with expired names survive, and so does the other log's file
  // the link points to.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(LogFileTest, PurgeTakesTheLogNameLiterally) {
  // Characters a wildcard pattern reads as one neither hide this log's archives nor match other logs'.
  path_ = folder_ + "/mod[ue]*.log";
  auto file = MakeFile({48, 0, 2});
  const std::string own = folder_ + "/mod[ue]*.log.20240101000000.GZ";
  const std::string other = folder_ + "/module.log.20240101000000.GZ";
  WriteFile(own, "x");
  WriteFile(other, "x");

  ASSERT_TRUE(WriteBatch(*file, "one\n"));
  ASSERT_TRUE(WriteBatch(*file, "two\n"));  // the first rotation with a ".BAK" purges

  // This log's own expired archive is deleted, while module.log's, which a wildcard reading would
  // match, is kept.
  EXPECT_FALSE(FileExists(own));
  EXPECT_TRUE(FileExists(other));
}

TEST_F(LogFileTest, ArchiveAgeUsesSixtyFourBitArithmetic) {
  // 30 days are 2,592,000,000 ms, beyond a signed 32-bit count.
  auto file = MakeFile({48, 0, 30});
  // Stamped ten days before the clock, well inside a 30-day limit, so purge must keep it.
  const std::string tenDaysOld = folder_ + "/module.log.20260605120000.GZ";
  WriteFile(tenDaysOld, "x");
  ASSERT_TRUE(WriteBatch(*file, "one\n"));
  ASSERT_TRUE(WriteBatch(*file, "two\n"));
  EXPECT_TRUE(FileExists(tenDaysOld));
}

TEST_F(LogFileTest, ABackupThatCannotBeReplacedKeepsTheLogAndIsRetried) {
  auto file = MakeFile({48, 0, 0});
  // A non-empty directory at the backup's name cannot be removed as a file, so rotation fails and
  // the log keeps its batch.
  std::filesystem::create_directory(BackupPathOf(path_));
  WriteFile(BackupPathOf(path_) + "/occupant", "x");  // a folder that cannot be deleted as a file
  ASSERT_TRUE(WriteBatch(*file, "one\n"));
  EXPECT_EQ(ReadFile(path_), "one\r\n");

  std::filesystem::remove_all(BackupPathOf(path_));
  // With the way clear, the next rotation moves the log, now holding both batches, to ".BAK".
  ASSERT_TRUE(WriteBatch(*file, "two\n"));
  EXPECT_EQ(ReadFile(BackupPathOf(path_)), "one\r\ntwo\r\n");
}

TEST_F(LogFileTest, UnopenableFileIsReportedAndTheBatchDiscarded) {
  DebugOutputCapture capture;
  // A plain file where a folder is needed makes the log's folder impossible to create.
  WriteFile(folder_ + "/not-a-folder", "");
  path_ = folder_ + "/not-a-folder/module.log";
  auto file = MakeFile({48, 100, 2});
  // The batch is dropped and the notice names the full path.
  EXPECT_FALSE(WriteBatch(*file, "lost\n"));
  EXPECT_TRUE(capture.Contains("CDebug Can't open LOG output file (" + path_ + ")"));
}

TEST_F(LogFileTest, AFolderRemovedWhileRunningIsMadeAgainAtTheNextBatch) {
  path_ = folder_ + "/logs/deeper/module.log";
  auto file = MakeFile({48, 100, 2});
  std::filesystem::create_directories(folder_ + "/logs/deeper");
  ASSERT_TRUE(WriteBatch(*file, "before\n"));
  // Removing the folders drops the first batch; the next batch makes the folders and the file
  // again.
  std::filesystem::remove_all(folder_ + "/logs");
  EXPECT_TRUE(WriteBatch(*file, "after\n"));
  EXPECT_EQ(ReadFile(path_), "after\r\n");
}

// A batch that cannot be written whole (here a file-size limit, with SIGXFSZ ignored, in a child process)
// is cut back to where it began and said so: the file still ends at a line's end, and the next batch,
// of another process, starts a line of its own.
TEST_F(LogFileTest, ABatchThatCannotBeWrittenWholeIsCutBackToItsStart) {
  auto file = MakeFile({48, 100, 2});
  ASSERT_TRUE(WriteBatch(*file, "first\n"));
  std::string batch;
  for (int i = 0; i < 6000; ++i) batch += "line " + std::to_string(i) + " of a batch too long\n";
  // The limit is set in a child so the test process keeps its own file-size limit.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DebugOutputCapture capture;
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    auto own = MakeFile({48, 100, 2});
    bool opened = false;
    const bool mutexHeld = own->Open(1, opened);
    const bool written = opened && own->Append(batch.data(), batch.size());
    own->Close(mutexHeld, 1);
    // The notice gives the batch's length after line-end conversion, as FileTextLength reckons it
    // from the raw batch.
    const std::string notice =
        "CDebug Can't write LOG output file (" + path_ + ") File too large: a batch of " +
        std::to_string(FileTextLength(batch.data(), batch.size())) + " bytes is not written\n";
    // _exit runs no destructors, so the LogFile is released by hand first.
    own.reset();
    ::_exit(!opened ? 4 : written ? 5 : !capture.Contains(notice) ? 6 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string left = ReadFile(path_);
  // Only the earlier batch may remain: the partial write was cut back to where the batch began.
  EXPECT_TRUE(left == "first\r\n") << left.size() << " bytes";
  ASSERT_TRUE(WriteBatch(*file, "next\n"));
  // The next batch follows the earlier text directly, at a line's start.
  EXPECT_EQ(ReadFile(path_).substr(left.size()), "next\r\n");
}

TEST_F(LogFileTest, FreeSpaceGuardNeedsTwoHundredMebibytes) {
  auto file = MakeFile({48, 100, 2});
  std::string probedFolder;
  const struct {
    std::uint64_t freeMiB;
    bool enough;
  } cases[] = {{0, false}, {199, false}, {200, true}, {1u << 20, true}};
  for (const auto& c : cases) {
    file->SetFreeSpaceProbe([&](const std::string& folder) {
      probedFolder = folder;
      return c.freeMiB;
    });
    EXPECT_EQ(file->HasFreeDiskSpace(), c.enough) << c.freeMiB;
  }
  // The probe is asked about the log's folder, not the file path.
  EXPECT_EQ(probedFolder, folder_);
}

// A child process that takes the log's mutex and then either dies holding it or keeps it.
pid_t StartMutexHolder(const std::string& name, bool dieHolding) {
  // The child writes one byte to the pipe telling whether it took the mutex within 1000 ms.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    platform::HANDLE mutex = platform::CreateMutexA(nullptr, false, name.c_str());
    const bool held =
        mutex != nullptr && platform::WaitForSingleObject(mutex, 1000) == platform::WAIT_OBJECT_0;
    const char answer = held ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    // A child that dies holding the mutex leaves it abandoned; otherwise pause() keeps it until
    // the test kills the child.
    if (!dieHolding) ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = '0';
  // Closing the write end first makes read return 0 if the child ends without answering, so any
  // failure gives -1.
  const bool ok = ::read(ready[0], &answer, 1) == 1 && answer == '1';
  ::close(ready[0]);
  return ok ? child : -1;
}

TEST_F(LogFileTest, AMutexLeftByADeadHolderIsTakenOver) {
  // The LogFile is made before the holder so the named mutex object outlives the holder's exit.
  auto file = MakeFile({48, 100, 2});  // holds the mutex object open, as a running logger does
  const pid_t holder = StartMutexHolder("module", true);
  ASSERT_GT(holder, 0);
  int status = 0;
  ::waitpid(holder, &status, 0);

  DebugOutputCapture capture;
  // The batch goes through once the abandoned mutex is taken over, and the takeover is reported.
  EXPECT_TRUE(WriteBatch(*file, "after the holder died\n"));
  EXPECT_EQ(ReadFile(path_), "after the holder died\r\n");
  EXPECT_TRUE(capture.Contains("CDebug got ownership of the abandoned mutex object\n"));
}

TEST_F(LogFileTest, ALiveHolderMakesTheBatchTimeOut) {
  const pid_t holder = StartMutexHolder("module", false);
  ASSERT_GT(holder, 0);
  DebugOutputCapture capture;
  auto file = MakeFile({48, 100, 2});
  // The live holder keeps the mutex past the wait, so the batch is dropped and no file is made.
  EXPECT_FALSE(WriteBatch(*file, "not written\n"));
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(capture.Contains("CDebug cannot get mutex ownership due to time-out\n"));

  // After the holder is killed the same LogFile writes again.
  EXPECT_TRUE(WriteBatch(*file, "written\n"));
  EXPECT_EQ(ReadFile(path_), "written\r\n");
}

TEST_F(LogFileTest, AMutexThatCouldNotBeMadeIsMadeAtTheNextBatch) {
  // Another process stalls the named objects' lock past its bound while the file is set up and while the
  // first batch is written: those batches are lost, with the reason, but the file is not lost for good.
  DebugOutputCapture capture;
  std::unique_ptr<LogFile> file;
  int timedOut = 0;
  {
    ObjectLockHolder stall;
    ASSERT_TRUE(stall.Held());
    // A 100 ms wait makes creating the mutex fail quickly while the stall holds the objects' lock.
    platform::SetNamedObjectLockWait(100);
    file = MakeFile({48, 100, 2});
    EXPECT_FALSE(WriteBatch(*file, "during the stall\n"));
    // The number the object layer gives a time-out.
    EXPECT_EQ(platform::CreateMutexA(nullptr, false, "module"), nullptr);
    // The error number from this failed creation is the one the expected notice must show.
    timedOut = platform::GetLastError();
    // The long wait is restored before the stall ends, so later creations do not time out.
    platform::SetNamedObjectLockWait(5000);
  }
  EXPECT_TRUE(
      capture.Contains("CDebug ownership of the mutex object error (" + std::to_string(timedOut) + ")\n"));
  // The next batch makes the mutex it could not make before and writes.
  EXPECT_TRUE(WriteBatch(*file, "after the stall\n"));
  EXPECT_EQ(ReadFile(path_), "after the stall\r\n");
}

TEST_F(LogFileTest, TwoFilesOfOneNameInOneProcessExcludeEachOther) {
  auto first = MakeFile({48, 100, 2}, "shared");
  auto second = MakeFile({48, 100, 2}, "shared");
  bool opened = false;
  // The first file takes the shared mutex and opens the file before the thread starts.
  const bool held = first->Open(1, opened);
  ASSERT_TRUE(held && opened);
  relio::test::WaitPoint writing;
  std::thread other([&] {
    writing.Reach();
    EXPECT_TRUE(WriteBatch(*second, "second\n"));
  });
  first->Append("first\n", 6);
  // The thread has reached Open and is blocked behind the first file's hold.
  EXPECT_TRUE(writing.WaitUntilBlocked());  // waiting for the file the first one holds
  // Releasing the mutex lets the waiting batch write after the first, so the text keeps that
  // order.
  first->Close(held, 1);
  other.join();
  EXPECT_EQ(ReadFile(path_), "first\r\nsecond\r\n");
}

TEST(LockedFileTest, AnotherHolderWaitsOrGivesUpAndFindsTheFileThePathNames) {
  const std::string path = relio::test::TempPath("locked");
  const std::chrono::milliseconds noWait(0);
  LockedFile first = LockedFile::Open(path, O_WRONLY | O_CREAT | O_APPEND, noWait, 0600);
  ASSERT_TRUE(first.IsValid());
  // While the first holder keeps the lock, both a no-wait and a 50 ms attempt fail.
  EXPECT_FALSE(LockedFile::Open(path, O_WRONLY, noWait).IsValid());
  EXPECT_FALSE(LockedFile::Open(path, O_WRONLY, std::chrono::milliseconds(50)).IsValid());

  // The lock goes with a renamed file.
  const std::string moved = path + ".moved";
  // MoveTo renames the file, updates Path, and the lock stays on the renamed file.
  ASSERT_TRUE(first.MoveTo(moved));
  EXPECT_EQ(first.Path(), moved);
  EXPECT_FALSE(LockedFile::Open(moved, O_WRONLY, noWait).IsValid());
  ASSERT_TRUE(first.MoveTo(path));

  // A waiter whose file is removed meanwhile opens the file of that name anew, so what it writes is found.
  LockedFile second;
  relio::test::WaitPoint opening;
  std::thread waiter([&] {
    opening.Reach();
    // The waiter keeps trying for up to 20 seconds with O_CREAT, so it can create the file again.
    second = LockedFile::Open(path, O_WRONLY | O_CREAT | O_APPEND, std::chrono::seconds(20), 0600);
  });
  EXPECT_TRUE(opening.WaitUntilBlocked());  // between its tries for the lock
  ASSERT_TRUE(first.Remove());
  // Replacing first with an empty LockedFile lets go of its lock so the waiter can finish.
  first = LockedFile();
  waiter.join();
  ASSERT_TRUE(second.IsValid());
  ASSERT_EQ(::write(second.Fd(), "kept", 4), 4);
  // The write reaches the file now under the path, not the removed one the waiter first found.
  EXPECT_EQ(ReadFile(path), "kept");
}

}  // namespace
}  // namespace QivLog

namespace QivLog {
namespace {

TEST(LogFilePathTest, ConfiguredFolderIsUsedWhenItCanBeWritten) {
  // Arguments are logDirectory, folder setting, executable folder, name and extension.
  const std::string base = relio::test::MakeTempDir("paths");
  const std::string executableFolder = base + "/exe";
  std::filesystem::create_directory(executableFolder);
  WriteFile(base + "/plain-file", "x");
  const struct {
    std::string logDirectory;
    std::string folderSetting;
    std::string path;
  } cases[] = {
      {"", base, base + "/mod.log"},
      {"", base + "/", base + "/mod.log"},
      {"", base + "/new/nested", base + "/new/nested/mod.log"},
      {"", base + "/plain-file/below", executableFolder + "/mod.log"},
      {base + "/not/checked", base, base + "/not/checked/mod.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLogFilePath(c.logDirectory, c.folderSetting, executableFolder, "mod", "log"), c.path)
        << c.folderSetting;
  }
  EXPECT_TRUE(std::filesystem::is_directory(base + "/new/nested"));
  // Three entries remain: no probe file is left, and the unchecked logDirectory is not created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base), {}),
            3);  // exe, plain-file, new: no probe left
}

// Runs `body` as an unprivileged user when this process is root (permissions do not bind root) and
// returns what it wrote to its pipe.
std::string RunUnprivileged(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // As root, the child drops to uid and gid 65534 so permissions apply; if that fails it exits
    // with nothing written.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    const std::string answer = body();
    (void)!::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[512];
  // Reads until end of file, which comes once the child exits and its write end closes.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

TEST(LogFilePathTest, AnUnwritableFolderSendsTheLogToTheUserStateFolder) {
  namespace fs = std::filesystem;
  // The scratch folder must be traversable by the unprivileged user.
  fs::permissions(relio::test::ScratchDir(),
                  fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const std::string base = relio::test::MakeTempDir("unwritable");
  fs::permissions(base, fs::perms::all);
  const std::string locked = base + "/locked";
  const std::string state = base + "/state";
  fs::create_directory(locked);
  fs::create_directory(state);
  // "locked" allows reading and traversal only, so nothing can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(state, fs::perms::all);

  const std::string chosen = RunUnprivileged([&] {
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // With the configured and executable folders both unwritable, the log goes under
    // XDG_STATE_HOME.
    return ChooseLogFilePath("", locked, locked, "mod", "log");
  });
  EXPECT_EQ(chosen, state + "/BrellicSoft/Vantorel/mod.log");

  const std::string none = RunUnprivileged([&] {
    ::setenv("XDG_STATE_HOME", (locked + "/state").c_str(), 1);
    // The marker separates an empty result from a child that never ran its body: the state folder
    // under "locked" cannot be made, so the path is empty.
    return ChooseLogFilePath("", locked, locked, "mod", "log") + "<end>";
  });
  EXPECT_EQ(none, "<end>");
  // Write access is restored so the temporary folder can be removed.
  fs::permissions(locked, fs::perms::all);
}

}  // namespace
}  // namespace QivLog
