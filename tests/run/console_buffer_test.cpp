// The console buffer: appends never wait for the reader, the text stays within its capacity by whole
// lines, and the mirror for standard output starts with the whole text when shown.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
