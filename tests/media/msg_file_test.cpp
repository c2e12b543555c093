// File messages: the exact stream bytes, the recreated file with its times, and a receiver that writes only
// below its folder, never leaves a half file, and always reads the whole body.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/archive.h>
#include <platform/archive_error.h>
#include <platform/archive_memory_stream.h>
#include <platform/disk_file.h>
#include <platform/message_loop.h>

#include "LogCapture.h"
#include "messaging/Event.h"
#include "messaging/MsgFile.h"
#include "messaging/ObjectStream.h"
#include "stream_support.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::ArchiveError;
using namespace streamtest;

const Bytes kGolden =
    Hex("FF FF 02 00 07 00 4D 73 67 46 69 6C 65 1A 58 7C 31 7C 41 7C 76 69 73 69 74 65 64 5F 73 6C 61 76 65 "
        "73 3C 48 "
        "4F 53 54 3E 0B 5C 64 61 74 61 5C 61 2E 74 78 74 03 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 "
        "00 00 00 "
        "05 00 00 00 06 00 00 00 61 62 63 01 00 00 00");
constexpr std::size_t kTimesAt = 56;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every entry below `folder`, recursively, as relative paths.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The length prefix of a string: one byte below 255, else 0xFF and 16 bits.
Bytes StringLength(std::size_t length) {
  if (length < 0xFF) return {static_cast<std::uint8_t>(length)};
  return {0xFF, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

// A body with the given relative name and content, followed by an Event, as one stream.
Bytes FileThenEvent(const std::string& name, const std::string& content) {
  Bytes bytes = Concat({Hex("FF FF 02 00 07 00"), TextBytes("MsgFile"), Hex("05"), TextBytes("X|1|A"),
                        StringLength(name.size()), TextBytes(name)});
  const auto size = static_cast<std::uint32_t>(content.size());
  bytes.insert(bytes.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                             static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)});
  if (size != 0) {
    bytes.resize(bytes.size() + 24, 0);
    const Bytes text = TextBytes(content);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), {1, 0, 0, 0});
  }
  Event event("SLAVE", "x", "RUNNING");
  const Bytes tail = Encode(&event);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

class MsgFileTest : public ::testing::Test {
 protected:
  MsgFileTest() : root(relio::test::MakeTempDir("msgfile")), folder(root + "/files") {
    fs::create_directories(folder);
    MsgFile::SetFileFolder(folder);
    MsgFile::SetComputerName("HOST");
  }
  ~MsgFileTest() override {
    MsgFile::SetFileFolder("");
    MsgFile::SetComputerName("");
  }

  // Reads the file message and the Event after it; the message's validity.
  int ReadFileThenEvent(const Bytes& bytes, platform::ArchiveLimits limits = {}) {
    platform::ArchiveMemoryStream stream(bytes);
    platform::Archive archive(stream, platform::Archive::Mode::load, platform::Archive::kDefaultBufferSize,
                              limits);
    ObjectPtr file(ReadObject(archive));
    auto* message = dynamic_cast<MsgFile*>(file.get());
    EXPECT_NE(message, nullptr);
    ObjectPtr event(ReadObject(archive));
    EXPECT_NE(dynamic_cast<Event*>(event.get()), nullptr) << "the stream lost its step";
    EXPECT_EQ(stream.remaining(), 0u);
    return message != nullptr ? message->IsValid() : -1;
  }

  relio::test::LogCapture log;
  std::string root;
  std::string folder;
};

TEST_F(MsgFileTest, GoldenBytesAreReadIntoAFileBelowTheFolder) {
  ObjectPtr read = Decode(kGolden);
  auto* file = dynamic_cast<MsgFile*>(read.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->IsValid(), 1);
  EXPECT_EQ(file->GetMessage().GetObjType(), "X");
  EXPECT_EQ(*file->GetMessage().FindParam("visited_slaves"), "HOST");
  EXPECT_EQ(file->GetLastWriteTime(), (std::uint64_t{6} << 32) | 5);
  EXPECT_EQ(ReadAll(folder + "/data/a.txt"), "abc");
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"data", "data/a.txt"}));
}

TEST_F(MsgFileTest, GoldenBytesAreWrittenWithTheFilesOwnTimes) {
  WriteAll(folder + "/data/a.txt", "abc");
  MsgFile file(folder + "/data/a.txt");
  EXPECT_EQ(file.IsValid(), 1);
  EXPECT_EQ(file.GetRelativeName(), "\\data\\a.txt");
  file.GetMessage().ParseText("X|1|A");
  // The times as they are before the content is read (reading may move the access time).
  platform::DiskFile disk;
  ASSERT_TRUE(disk.Open(folder + "/data/a.txt", platform::DiskFile::Mode::read));
  platform::FileTimes times;
  ASSERT_TRUE(disk.GetTimes(times));
  const Bytes written = Encode(&file);

  Bytes expected = kGolden;
  std::size_t at = kTimesAt;
  for (std::uint64_t time : {times.creation, times.lastAccess, times.lastWrite}) {
    for (int i = 0; i < 8; ++i) expected[at++] = static_cast<std::uint8_t>(time >> (8 * i));
  }
  EXPECT_EQ(written, expected);
}

TEST_F(MsgFileTest, LargeFileIsRecreatedWithItsContentAndTimesElsewhere) {
  std::string content(70000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteAll(folder + "/in/big.bin", content);
  const timespec times[2] = {{1600000000, 123456700}, {1700000000, 987654300}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/in/big.bin").c_str(), times, 0), 0);
  MsgFile file(folder + "/in/big.bin");
  const Bytes bytes = Encode(&file);

  const std::string other = root + "/other";
  fs::create_directories(other);
  MsgFile::SetFileFolder(other);
  ObjectPtr read = Decode(bytes);
  ASSERT_EQ(dynamic_cast<MsgFile*>(read.get())->IsValid(), 1);
  struct stat status {};  // before reading the content, which may move the access time
  ASSERT_EQ(::stat((other + "/in/big.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 987654300);
  EXPECT_EQ(status.st_atim.tv_sec, 1600000000);
  EXPECT_EQ(ReadAll(other + "/in/big.bin"), content);
}

TEST_F(MsgFileTest, ReceivedNamesOutsideTheFolderAreRefusedAndTheStreamStaysInStep) {
  struct Case {
    std::string name;
    std::string written;  // below the folder; empty when refused
  } cases[] = {
      {"\\data\\a.txt", "data/a.txt"},
      {"*\\x\\y", "x/y"},
      {"C:\\x", ""},
      {"\\..\\x", ""},
      {"\\a\\..\\..\\x", ""},
      {"\\\\srv\\x", ""},
      {"\\a\\.\\b", ""},
      {"\\a/..\\..\\b", ""},
      {"\\x:y", ""},
      {"a:b", ""},
      {"noslash", ""},
      {"data\\a.txt", ""},
      {"\\", ""},
      {"\\data\\", ""},
      {"**\\x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EQ(ReadFileThenEvent(FileThenEvent(c.name, "abc")), c.written.empty() ? 0 : 1);
    if (c.written.empty()) {
      EXPECT_TRUE(Listing(folder).empty());
      EXPECT_EQ(Listing(root), (std::vector<std::string>{"files"}));
    } else {
      EXPECT_EQ(ReadAll(folder + "/" + c.written), "abc");
    }
  }
  EXPECT_EQ(log.Count("Bad file name C:\\x"), 1);
}

TEST_F(MsgFileTest, SymbolicLinksAreNeverFollowedOutOfTheFolder) {
  const std::string outside = root + "/outside";
  fs::create_directories(outside);
  WriteAll(outside + "/target", "keep");
  fs::create_symlink(outside, folder + "/link");
  fs::create_symlink(outside + "/target", folder + "/file.txt");

  EXPECT_EQ(ReadFileThenEvent(FileThenEvent("\\link\\f.txt", "abc")), 0);
  EXPECT_EQ(log.Count("Failed to create directory " + folder + "/link"), 1);
  EXPECT_FALSE(fs::exists(outside + "/f.txt"));

  // A link in place of the file itself is replaced, not written through.
  EXPECT_EQ(ReadFileThenEvent(FileThenEvent("\\file.txt", "new")), 1);
  EXPECT_EQ(ReadAll(outside + "/target"), "keep");
  EXPECT_FALSE(fs::is_symlink(folder + "/file.txt"));
  EXPECT_EQ(ReadAll(folder + "/file.txt"), "new");
}

TEST_F(MsgFileTest, StreamEndingInsideTheContentLeavesNoFile) {
  WriteAll(folder + "/d/f.txt", "old");
  const Bytes full = FileThenEvent("\\d\\f.txt", std::string(50000, 'x'));
  const Bytes cut(full.begin(), full.begin() + 40000);
  platform::ArchiveMemoryStream stream(cut);
  platform::Archive archive(stream, platform::Archive::Mode::load);
  try {
    ReadObject(archive);
    FAIL() << "read";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.cause(), ArchiveError::endOfFile);
  }
  EXPECT_EQ(ReadAll(folder + "/d/f.txt"), "old");  // the earlier file is untouched
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"d", "d/f.txt"}));
}

// A stream that cuts a file short the first time the archive hands it bytes: by then the writer has read
// the first block of the file and announced its whole size.
class ShrinkingStream : public platform::ArchiveStream {
 public:
  ShrinkingStream(std::string path, off_t size) : path_(std::move(path)), size_(size) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  void Write(const void* data, std::size_t size) override {
    if (!cut_) {
      cut_ = true;
      EXPECT_EQ(::truncate(path_.c_str(), size_), 0);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + size);
  }
  Bytes written;

 private:
  std::string path_;
  off_t size_;
  bool cut_ = false;
};

// A file that shrinks while it is sent: the sender pads it to keep the stream in step but flags the content
// as incomplete, and the receiver keeps none of it.
TEST_F(MsgFileTest, FileThatShrinksWhileSentArrivesAsNothing) {
  WriteAll(folder + "/shrink.bin", std::string(100000, 's'));
  MsgFile file(folder + "/shrink.bin");
  ASSERT_EQ(file.IsValid(), 1);
  ShrinkingStream stream(folder + "/shrink.bin", 40000);
  {
    platform::Archive archive(stream, platform::Archive::Mode::store);
    WriteObject(archive, &file);
    archive.Close();
  }
  EXPECT_EQ(file.IsValid(), 0);
  Bytes bytes = stream.written;
  ASSERT_GT(bytes.size(), 100000u);
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Hex("00 00 00 00"));  // content not whole

  const std::string other = root + "/other";
  fs::create_directories(other);
  MsgFile::SetFileFolder(other);
  Event event("SLAVE", "x", "RUNNING");
  const Bytes tail = Encode(&event);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadFileThenEvent(bytes), 0);
  EXPECT_TRUE(Listing(other).empty());  // neither the final name nor a part file
  EXPECT_EQ(log.Count("Incomplete content of \\shrink.bin: not written"), 1);
}

// Opens the pipe for writing, again and again, once `grace` has passed without Stop: an open for reading
// that waits for a writer is then released, so that a failing test ends, and Fired tells that it had to be.
class PipeRelease {
 public:
  PipeRelease(std::string path, std::chrono::seconds grace)
      : thread_([this, path = std::move(path), grace] {
          std::unique_lock<std::mutex> hold(lock_);
          if (wake_.wait_for(hold, grace, [this] { return stop_; })) return;
          fired_ = true;
          while (!stop_) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            wake_.wait_for(hold, std::chrono::milliseconds(20), [this] { return stop_; });
          }
        }) {}
  ~PipeRelease() { Stop(); }
  bool Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// A pipe never has a writer here: a file message of one, or of a file replaced by one before it is sent,
// fails at once as a missing file does, and sends no content.
TEST_F(MsgFileTest, PipeInTheFolderFailsWithoutWaiting) {
  const std::string pipe = folder + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  WriteAll(folder + "/later.txt", "abc");
  MsgFile replaced(folder + "/later.txt");
  ASSERT_EQ(replaced.IsValid(), 1);
  fs::remove(folder + "/later.txt");
  ASSERT_EQ(::mkfifo((folder + "/later.txt").c_str(), 0600), 0);

  PipeRelease release(pipe, std::chrono::seconds(10));
  PipeRelease releaseReplaced(folder + "/later.txt", std::chrono::seconds(10));
  MsgFile direct(pipe);
  EXPECT_EQ(direct.IsValid(), 0);
  const Bytes directBytes = Encode(&direct);
  const Bytes replacedBytes = Encode(&replaced);
  EXPECT_FALSE(release.Stop()) << "the open waited for a writer";
  EXPECT_FALSE(releaseReplaced.Stop()) << "the open waited for a writer";

  for (const Bytes* bytes : {&directBytes, &replacedBytes}) {
    EXPECT_EQ(Bytes(bytes->end() - 4, bytes->end()), Hex("00 00 00 00"));  // size 0, nothing after it
  }
  EXPECT_EQ(replaced.IsValid(), 0);
  EXPECT_EQ(log.Count("Failed to open file (" + folder + "/later.txt)"), 1);
}

// A receiving process at its file-size limit (programs ignore the signal that would end it) fails the
// write cleanly: no file and no part file stay, and the stream goes on. Run in a child with the limit.
TEST_F(MsgFileTest, FileSizeLimitFailsTheWriteAndLeavesNoPartFile) {
  const Bytes bytes = FileThenEvent("\\big.bin", std::string(50000, 'b'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    platform::IgnoreFileSizeLimit();
    const rlimit limit{10000, 10000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    platform::ArchiveMemoryStream stream(bytes);
    platform::Archive archive(stream, platform::Archive::Mode::load);
    ObjectPtr file(ReadObject(archive));
    ObjectPtr event(ReadObject(archive));
    auto* message = dynamic_cast<MsgFile*>(file.get());
    const bool clean = message != nullptr && message->IsValid() == 0 &&
                       dynamic_cast<Event*>(event.get()) != nullptr && Listing(folder).empty();
    ::_exit(clean ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail cleanly";
}

TEST_F(MsgFileTest, ReceiverWithoutFolderOrTargetWritesNothing) {
  MsgFile::SetFileFolder("");
  EXPECT_EQ(ReadFileThenEvent(FileThenEvent("\\a.txt", "abc")), 0);
  EXPECT_EQ(log.Count("No folder for received files: \\a.txt not written"), 1);
  EXPECT_TRUE(Listing(folder).empty());

  // A folder in the place of the file: the content is read, nothing is replaced, no temporary file stays.
  MsgFile::SetFileFolder(folder);
  fs::create_directories(folder + "/busy/inner");
  EXPECT_EQ(ReadFileThenEvent(FileThenEvent("\\busy", "abc")), 0);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"busy", "busy/inner"}));
}

TEST_F(MsgFileTest, SystemBuiltFileMessageSendsNoContentAndReadsInStep) {
  MsgFile empty;
  EXPECT_EQ(empty.IsValid(), 0);
  EXPECT_EQ(empty.GetRelativeName(), "");
  EXPECT_EQ(empty.GetFullPath(), folder);
  Bytes bytes = Encode(&empty);
  EXPECT_EQ(log.Count("Incorrect source file " + folder), 1);
  EXPECT_EQ(Bytes(bytes.end() - 5, bytes.end()), Hex("00 00 00 00 00"));  // empty name, size 0, nothing after
  Event event("SLAVE", "x", "RUNNING");
  const Bytes tail = Encode(&event);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadFileThenEvent(bytes), 0);
  EXPECT_EQ(log.Count("Size 0 or name  is incorrect"), 1);
}

// Content over the reader's limit is read and dropped: no file, one error line, and the stream goes on.
TEST_F(MsgFileTest, ContentBeyondTheLimitIsSkippedAndTheStreamGoesOn) {
  platform::ArchiveLimits limits;
  limits.maxBlockBytes = 100;
  EXPECT_EQ(ReadFileThenEvent(FileThenEvent("\\a.txt", std::string(101, 'x')), limits), 0);
  EXPECT_TRUE(Listing(folder).empty());
  EXPECT_EQ(log.Count("File content of 101 bytes is over the limit of 100 bytes: \\a.txt skipped"), 1);
  EXPECT_EQ(ReadFileThenEvent(FileThenEvent("\\a.txt", std::string(100, 'x')), limits), 1);
  EXPECT_EQ(ReadAll(folder + "/a.txt"), std::string(100, 'x'));

  Bytes schema3 = FileThenEvent("\\a.txt", "abc");
  schema3[2] = 3;
  EXPECT_EQ(DecodeFailure(schema3), ArchiveError::badSchema);
}

// A name that is refused, or that names no file, is followed by content the reader must still consume.
TEST_F(MsgFileTest, ContentAfterAnEmptyOrStarNameIsReadAndDropped) {
  for (const std::string name : {"", "*"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileThenEvent(FileThenEvent(name, "abc")), 0);
    EXPECT_TRUE(Listing(folder).empty());
  }
  EXPECT_EQ(log.Count("Size 3 or name  is incorrect"), 2);
}

// Received names are bounded in length and depth; folders are created only for names within the bounds.
TEST_F(MsgFileTest, LongAndDeepNamesAreRefused) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "\\d";
  std::string levels64, levels65;
  for (int i = 0; i < 64; ++i) levels64 += "\\d";
  levels65 = levels64 + "\\d";
  const std::string long260 = "\\" + std::string(259, 'n');
  const std::string long261 = "\\" + std::string(260, 'n');
  struct Case {
    std::string name;
    int valid;
  } cases[] = {{deep, 0}, {levels65, 0}, {long261, 0}, {levels64, 1}, {long260, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A level of 259 characters is over the file system's name limit: refused when it is written.
    EXPECT_EQ(ReadFileThenEvent(FileThenEvent(c.name, "abc")), c.valid);
    if (c.valid == 0) {
      EXPECT_TRUE(Listing(folder).empty());
    }
  }
  EXPECT_EQ(log.Count("Bad file name \\d\\d"), 2);  // the deep names
  EXPECT_EQ(log.Count("Bad file name " + long261), 1);
}

// The writer sends content only for a file the reader keeps: one outside the folder, or one whose size is
// over the writer's limit, goes with the size 0; a path relative to the folder gets its relative name.
TEST_F(MsgFileTest, WriterSendsContentOnlyForFilesAReaderKeeps) {
  const std::string outside = root + "/outside.txt";
  WriteAll(outside, "abc");
  WriteAll(folder + "/rel/r.txt", "rel");
  WriteAll(folder + "/big.txt", std::string(200, 'b'));

  MsgFile away(outside);
  EXPECT_EQ(away.GetRelativeName(), "");
  Bytes bytes = Encode(&away);
  EXPECT_EQ(Bytes(bytes.end() - 5, bytes.end()), Hex("00 00 00 00 00"));  // empty name, size 0
  EXPECT_EQ(log.Count("Incorrect source file " + outside), 1);

  for (const std::string path : {"rel/r.txt", "/rel/r.txt"}) {
    MsgFile relative(path);
    EXPECT_EQ(relative.IsValid(), 1) << path;
    EXPECT_EQ(relative.GetRelativeName(), "\\rel\\r.txt") << path;
    EXPECT_EQ(relative.GetFullPath(), folder + "/rel/r.txt") << path;
  }

  MsgFile big(folder + "/big.txt");
  platform::ArchiveMemoryStream stream;
  platform::ArchiveLimits limits;
  limits.maxBlockBytes = 100;
  {
    platform::Archive archive(stream, platform::Archive::Mode::store, platform::Archive::kDefaultBufferSize,
                              limits);
    WriteObject(archive, &big);
    archive.Close();
  }
  const Bytes written = stream.written();
  EXPECT_EQ(Bytes(written.end() - 4, written.end()), Hex("00 00 00 00"));
  EXPECT_EQ(big.IsValid(), 0);
}

// Whether a file is inside the folder is decided with its links resolved: a link in the folder (to the file,
// or to a folder on its way) that leads out of it sends no content, one that stays inside does, and so does
// a folder that is itself reached through a link.
TEST_F(MsgFileTest, WriterDecidesInsideOnTheResolvedPath) {
  const std::string outside = root + "/outside";
  WriteAll(outside + "/secret.txt", "SECRET");
  WriteAll(folder + "/real.txt", "inner");
  fs::create_symlink(outside + "/secret.txt", folder + "/out.txt");
  fs::create_symlink(outside, folder + "/outdir");
  fs::create_symlink(folder + "/real.txt", folder + "/in.txt");
  fs::create_symlink(folder, root + "/folder-link");

  const struct Case {
    std::string folder;  // as configured
    std::string path;
    std::string relativeName;
    std::string content;  // sent; empty for none
  } cases[] = {
      {folder, folder + "/out.txt", "", ""},
      {folder, folder + "/outdir/secret.txt", "", ""},
      {folder, folder + "/in.txt", "\\in.txt", "inner"},
      {root + "/folder-link", root + "/folder-link/real.txt", "\\real.txt", "inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MsgFile::SetFileFolder(c.folder);
    MsgFile file(c.path);
    EXPECT_EQ(file.GetRelativeName(), c.relativeName);
    const Bytes bytes = Encode(&file);
    const std::string sent(bytes.begin(), bytes.end());
    EXPECT_EQ(sent.find("SECRET"), std::string::npos);
    if (c.content.empty()) {
      EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Hex("00 00 00 00"));  // size 0, nothing after it
      EXPECT_EQ(file.IsValid(), 0);
    } else {
      EXPECT_NE(sent.find(c.content), std::string::npos);
      EXPECT_EQ(file.IsValid(), 1);
    }
  }

  // A file that became such a link after its message was made is checked again as it is sent.
  MsgFile::SetFileFolder(folder);
  MsgFile swapped(folder + "/real.txt");
  EXPECT_EQ(swapped.GetRelativeName(), "\\real.txt");
  fs::remove(folder + "/real.txt");
  fs::create_symlink(outside + "/secret.txt", folder + "/real.txt");
  const Bytes bytes = Encode(&swapped);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("SECRET"), std::string::npos);
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Hex("00 00 00 00"));
  EXPECT_EQ(log.Count("Incorrect source file " + folder + "/real.txt"), 1);
}

// Without a folder, a relative path that names no file stays relative: it is not looked up from the root.
TEST_F(MsgFileTest, WithoutAFolderARelativePathIsNotTakenFromTheRoot) {
  MsgFile::SetFileFolder("");
  ASSERT_FALSE(fs::exists("proc/self/exe"));
  MsgFile file("proc/self/exe");
  EXPECT_EQ(file.GetFullPath(), "proc/self/exe");
  EXPECT_EQ(file.IsValid(), 0);
  EXPECT_EQ(file.GetRelativeName(), "");
}

TEST_F(MsgFileTest, VisitedComputersAreListedOnceEach) {
  WriteAll(folder + "/v.txt", "v");
  MsgFile file(folder + "/v.txt");
  Encode(&file);
  Encode(&file);
  EXPECT_EQ(*file.GetMessage().FindParam("visited_slaves"), "HOST");
  MsgFile::SetComputerName("other");
  Encode(&file);
  EXPECT_EQ(*file.GetMessage().FindParam("visited_slaves"), "HOST,OTHER");
  EXPECT_EQ(file.IsVisitedSlave("host"), 1);
  EXPECT_EQ(file.IsVisitedSlave("HOS"), 0);
  EXPECT_EQ(file.IsVisitedSlave("HOST,OTHER"), 0);

  EXPECT_EQ(MsgFile::CreateDirectoryPath(folder + "/p/q/r"), 1);
  EXPECT_TRUE(fs::is_directory(folder + "/p/q/r"));
}

}  // namespace
