// The console buffer: appends never wait for the reader, the text stays within its capacity by whole
// lines, and the mirror for standard output starts with the whole text when shown.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BoundedLines.h"
#include "ConsoleBuffer.h"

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

}  // namespace
