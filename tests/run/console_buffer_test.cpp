// The console buffer: appends never wait for the reader, the text stays within its capacity by whole
// lines and costs no more memory than that, the mirror for standard output starts with the whole text when
// shown and copies none of it, and the console's load and save.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BoundedLines.h"
#include "ConsoleBuffer.h"
#include "ConsoleFile.h"
#include "file_text.h"
#include "test_env.h"

namespace {

TEST(ConsoleBuffer, KeepsTheNewestWholeLinesWithinItsCapacity) {
  Relio::ConsoleBuffer console(20);
  console.Insert("RECV: one\r\n");  // 11 bytes
  console.Insert("SEND: two\r\n");  // 22 in all: the first line goes
  EXPECT_EQ(console.Text(), "SEND: two\r\n");
  console.Insert("x\r\n");
  EXPECT_EQ(console.Text(), "SEND: two\r\nx\r\n");
  console.Insert(std::string(30, 'y') + "\r\n");  // a line longer than the capacity leaves nothing
  EXPECT_EQ(console.Text(), "");
}

// The line queue keeps exactly what a single text trimmed from the front by whole lines keeps, also with
// pieces that end inside a line and lines longer than the capacity.
TEST(BoundedLines, KeepsWhatTrimmingOneTextByWholeLinesKeeps) {
  const auto trimmed = [](std::string text, std::size_t capacity) {
    if (text.size() <= capacity) return text;
    const std::size_t lineEnd = text.find('\n', text.size() - capacity - 1);
    return lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
  };
  std::mt19937 random(22);
  for (std::size_t capacity : {1u, 7u, 64u, 500u}) {
    Relio::BoundedLines lines(capacity);
    std::string reference;
    for (int i = 0; i < 3000; ++i) {
      std::string piece(random() % 40, static_cast<char>('a' + i % 26));
      for (char& c : piece) {
        if (random() % 8 == 0) c = '\n';
      }
      lines.Append(piece);
      reference = trimmed(reference + piece, capacity);
      ASSERT_EQ(lines.Text(), reference) << "capacity " << capacity << ", piece " << i;
      ASSERT_EQ(lines.Size(), reference.size());
      if (i % 500 == 499) {
        EXPECT_EQ(lines.Take(), reference);
        EXPECT_TRUE(lines.Empty());
        reference.clear();
      }
    }
  }
}

TEST(ConsoleBuffer, MirrorStartsWithTheWholeTextAndFollows) {
  Relio::ConsoleBuffer console;
  int wakes = 0;
  console.SetMirrorNotify([&] { ++wakes; });
  console.Insert("RECV: a\r\n");
  EXPECT_FALSE(console.HasMirrorText());  // hidden: nothing waits for standard output
  console.Show();
  console.Insert("SEND: b\r\n");
  EXPECT_EQ(console.TakeMirrorText(), "RECV: a\nSEND: b\n");
  EXPECT_EQ(wakes, 2);
  console.Hide();
  console.Insert("RECV: c\r\n");
  EXPECT_EQ(console.TakeMirrorText(), "");
  console.Clear();
  EXPECT_EQ(console.Text(), "");
}

TEST(ConsoleBuffer, WritersNeverWaitForTheReader) {
  // Nobody takes the mirror text while eight threads append: every append returns, nothing is torn and
  // both the text and the mirror stay bounded.
  Relio::ConsoleBuffer console(4096);
  console.Show();
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&console, t] {
      for (int i = 0; i < 2000; ++i) console.Insert("SEND: " + std::to_string(t) + "\r\n");
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string text = console.Text();
  EXPECT_LE(text.size(), 4096u);
  EXPECT_EQ(text.rfind("SEND: ", 0), 0u);
  EXPECT_LE(console.TakeMirrorText().size(), 4096u);
}

// The bytes the allocator has handed out and not taken back.
std::size_t AllocatedBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A full console holds its text once: hidden, and shown with nobody taking the mirror, it costs its
// capacity and little more, whatever the number of lines that went through it.
TEST(ConsoleBuffer, HoldsOneCopyOfItsTextHiddenOrShown) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator does not report to mallinfo2";
#endif
  constexpr std::size_t kCapacity = 4u << 20;
  constexpr std::size_t kSlack = 256u << 10;
  const std::string line =
      "RECV: DIGITAL_INPUT|1404|CHANGE|parent_id<14>,chan<4>,TRANSPORT_ID<1204>,x<12345>\r\n";
  for (const bool shown : {false, true}) {
    const std::size_t before = AllocatedBytes();
    {
      Relio::ConsoleBuffer console(kCapacity);
      if (shown) console.Show();
      for (int i = 0; i < 100000; ++i) console.Insert(line);  // twice the capacity
      EXPECT_LE(AllocatedBytes() - before, kCapacity + kSlack) << (shown ? "shown" : "hidden");
      if (shown) {
        // Taken piece by piece, the mirror gives the newest whole lines.
        const std::string text = console.Text();
        const std::string piece = console.TakeMirrorText(1000);
        std::string expected = text.substr(0, 1000);
        expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
        EXPECT_EQ(piece, expected);
        EXPECT_EQ(piece.rfind("RECV: ", 0), 0u);
      }
    }
  }
}

// The mirror is a place in the text: lines dropped from the text before standard output took them are
// lost to it too, "clear" drops what it had not taken, and a text put in place starts it again.
TEST(ConsoleBuffer, MirrorFollowsTheTextThroughDropsClearAndReplace) {
  Relio::ConsoleBuffer console(16);
  console.Show();
  console.Insert("one\r\ntwo\r\n");
  EXPECT_EQ(console.TakeMirrorText(5), "one\n");  // five bytes of the text, less its '\r'
  console.Insert("three\r\nfour\r\n");            // "two" is dropped before the mirror took it
  EXPECT_EQ(console.Text(), "three\r\nfour\r\n");
  EXPECT_EQ(console.TakeMirrorText(), "three\nfour\n");
  console.Insert("five\r\n");
  console.Clear();
  EXPECT_FALSE(console.HasMirrorText());
  Relio::BoundedLines loaded(16);
  loaded.Append("loaded\r\n");
  console.Replace(std::move(loaded));
  EXPECT_EQ(console.TakeMirrorText(), "loaded\n");
  Relio::BoundedLines wider(100);  // another capacity: kept within the console's
  wider.Append("0123456789\r\nabcdefghij\r\n");
  console.Replace(std::move(wider));
  EXPECT_EQ(console.Text(), "abcdefghij\r\n");
}

class ConsoleFileTest : public ::testing::Test {
 protected:
  std::string folder = relio::test::MakeTempDir("console-file");
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
};

// A file loaded keeps what the console would keep of it inserted whole (also files far beyond the
// capacity, of which only the end is read), and a saved console loads back unchanged.
TEST_F(ConsoleFileTest, LoadKeepsWhatInsertingItKeepsAndSaveLoadsBack) {
  constexpr std::size_t kCapacity = 64;
  std::mt19937 random(7);
  for (std::size_t size : {0u, 10u, 63u, 64u, 65u, 66u, 200u, 5000u}) {
    std::string text(size, 'a');
    for (char& c : text) c = random() % 6 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
    Write(folder + "/in", text);
    Relio::ConsoleBuffer console(kCapacity), reference(kCapacity);
    console.Insert("before\r\n");
    reference.Insert(text);
    std::string error;
    ASSERT_TRUE(Relio::ConsoleFile::Load(console, folder + "/in", error)) << error;
    EXPECT_EQ(console.Text(), reference.Text()) << size;
    ASSERT_TRUE(Relio::ConsoleFile::Save(console, folder + "/out", error)) << error;
    EXPECT_EQ(relio::test::ReadFile(folder + "/out"), console.Text()) << size;
  }
}

// A file that tells no length (a /proc file says 0) is read to its end: whole within the capacity, its
// newest whole lines beyond it, as a large file is; it never leaves an empty console.
TEST_F(ConsoleFileTest, FileThatTellsNoLengthIsReadToItsEnd) {
  const std::string path = "/proc/self/limits";  // about 1.3 kB in 17 lines, the same on every read
  const std::string text = relio::test::ReadFile(path);
  ASSERT_GT(text.size(), 512u);
  for (std::size_t capacity : {std::size_t{256}, Relio::ConsoleBuffer::kDefaultCapacity}) {
    Relio::ConsoleBuffer console(capacity), reference(capacity);
    console.Insert("before\r\n");
    reference.Insert(text);
    std::string error;
    ASSERT_TRUE(Relio::ConsoleFile::Load(console, path, error)) << error;
    EXPECT_FALSE(console.Text().empty()) << capacity;
    EXPECT_EQ(console.Text(), reference.Text()) << capacity;
  }
}

// What cannot be read or written is reported with its reason and changes nothing; a pipe is refused at
// once instead of waiting for a peer, a name with a control character before anything is made of it.
TEST_F(ConsoleFileTest, FailuresAreReportedAndChangeNothing) {
  ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
  Write(folder + "/plain", "x\r\n");
  const struct {
    bool save;
    std::string path;
    const char* reason;
  } cases[] = {
      {false, folder + "/missing", "No such file or directory"},
      {false, folder, "Is a directory"},
      {false, folder + "/pipe", "not a regular file"},
      {false, "/dev/zero", "not a regular file"},
      {false, "", "no file name"},
      {false, folder + "/plain/below", "Not a directory"},
      {true, folder + "/missing/out", "No such file or directory"},
      {true, folder, "Is a directory"},
      {true, folder + "/pipe", "No such device or address"},  // no reader: refused by the open
      {true, "/dev/null", "not a regular file"},
      {true, "", "no file name"},
      {false, folder + "/plain\x1b", "a control character in the file name"},
      {true, folder + "/new\tname", "a control character in the file name"},
      {true, folder + "/new\x7f", "a control character in the file name"},
  };
  for (const auto& c : cases) {
    Relio::ConsoleBuffer console;
    console.Insert("kept\r\n");
    std::string error;
    const bool done = c.save ? Relio::ConsoleFile::Save(console, c.path, error)
                             : Relio::ConsoleFile::Load(console, c.path, error);
    EXPECT_FALSE(done) << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
    EXPECT_EQ(console.Text(), "kept\r\n") << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/new\tname"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/new\x7f"));
}

}  // namespace
