// The logger's line queue: the bound and its dropped-line count, lines kept in the file's form across
// block boundaries, the longest line, and adding from many threads while batches are taken.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/LogFile.h"
#include "runtime/LogLineQueue.h"

namespace QivLog {
namespace {

// The text a batch holds, joined.
std::string TextOf(const LogLineQueue::Batch& batch) {
  std::string text;
  batch.ForEachPiece([&text](const char* data, std::size_t length) { text.append(data, length); });
  return text;
}

void Add(LogLineQueue& queue, const std::string& text) {
  queue.Add(text.data(), text.size());
}

TEST(LogFileText, EveryLineFeedBecomesCarriageReturnAndLineFeed) {
  const struct {
    std::string text;
    std::string file;
  } cases[] = {
      {"", ""},
      {"no line feed", "no line feed"},
      {"\n", "\r\n"},
      {"line\n", "line\r\n"},
      {"\nstarts", "\r\nstarts"},
      {"a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"already\r\n", "already\r\r\n"},  // a carriage return is kept, as text mode keeps it
      {std::string("nul\0inside\n", 11), std::string("nul\0inside\r\n", 12)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTextLength(c.text.data(), c.text.size()), c.file.size()) << c.file;
    std::string out(c.file.size() + 4, '#');
    char* end = CopyAsFileText(c.text.data(), c.text.size(), out.data());
    EXPECT_EQ(std::string(out.data(), end), c.file);
    EXPECT_EQ(out.substr(c.file.size()), "####");
  }
}

TEST(LogLineQueue, AFullQueueDropsItsOldestLineForEachNewOne) {
  const struct {
    std::uint64_t maxLines;
    int added;
    std::string kept;  // the batch's text
    std::uint64_t dropped;
  } cases[] = {
      {2, 2, "1\r\n2\r\n", 0},      {2, 3, "1\r\n2\r\n3\r\n", 0},  // the maximum plus one
      {2, 4, "2\r\n3\r\n4\r\n", 1}, {2, 9, "7\r\n8\r\n9\r\n", 6},
      {0, 1, "1\r\n", 0},  // a bound of 0 lets one line wait
      {0, 3, "3\r\n", 2},
  };
  for (const auto& c : cases) {
    LogLineQueue queue(c.maxLines);
    for (int i = 1; i <= c.added; ++i) Add(queue, std::to_string(i) + "\n");
    const LogLineQueue::Batch batch = queue.TakeAll();
    EXPECT_EQ(TextOf(batch), c.kept) << c.maxLines << "/" << c.added;
    EXPECT_EQ(batch.DroppedLines(), c.dropped) << c.maxLines << "/" << c.added;
    EXPECT_EQ(queue.TakeAll().DroppedLines(), 0u);  // the count starts again with each batch
  }
}

TEST(LogLineQueue, ClearedLinesAreNotCountedAsDropped) {
  LogLineQueue queue(1);
  for (const char* line : {"a", "b", "c"}) Add(queue, line);  // "a" dropped
  queue.Clear();
  EXPECT_EQ(queue.LineCount(), 0u);
  Add(queue, "d");
  const LogLineQueue::Batch batch = queue.TakeAll();
  EXPECT_EQ(TextOf(batch), "d");
  EXPECT_EQ(batch.DroppedLines(), 1u);
}

// Lines that fill many blocks, by size or by count (empty lines), come out whole and in order, also after
// the oldest of them were dropped across block boundaries and the blocks were used again.
TEST(LogLineQueue, LinesSpanningManyBlocksKeepTheirOrder) {
  const struct {
    const char* name;
    std::size_t lineLength;
    int lines;
    std::uint64_t maxLines;
  } cases[] = {
      {"long lines", 3000, 200, 1000},
      {"empty lines", 0, 3 * static_cast<int>(LogLineQueue::kBlockLines) + 7, 100000},
      {"dropping across blocks", 1000, 500, 150},
  };
  for (const auto& c : cases) {
    LogLineQueue queue(c.maxLines);
    for (int round = 0; round < 2; ++round) {  // the second round reuses the first one's blocks
      std::string expected;
      for (int i = 0; i < c.lines; ++i) {
        const std::string body = c.lineLength == 0 ? "" : std::to_string(i) + std::string(c.lineLength, 'x');
        Add(queue, c.lineLength == 0 ? body : body + "\n");
        const bool keptLine = static_cast<std::uint64_t>(c.lines - i) <= c.maxLines + 1;
        if (keptLine && c.lineLength != 0) expected += body + "\r\n";
      }
      const std::uint64_t kept = std::min<std::uint64_t>(c.lines, c.maxLines + 1);
      EXPECT_EQ(queue.LineCount(), kept) << c.name;
      const LogLineQueue::Batch batch = queue.TakeAll();
      EXPECT_EQ(batch.LineCount(), kept) << c.name;
      EXPECT_EQ(batch.DroppedLines(), c.lines - kept) << c.name;
      EXPECT_TRUE(TextOf(batch) == expected) << c.name << " round " << round;
    }
  }
}

TEST(LogLineQueue, TextsLongerThanALineAreCut) {
  LogLineQueue queue(10);
  Add(queue, std::string(5000, 'a'));
  Add(queue, std::string(LogLineQueue::kMaxLineLength, '\n') + "beyond");  // widened after the cut
  const std::string text = TextOf(queue.TakeAll());
  ASSERT_EQ(text.size(), LogLineQueue::kMaxLineLength * 3);
  EXPECT_EQ(text.substr(0, LogLineQueue::kMaxLineLength), std::string(LogLineQueue::kMaxLineLength, 'a'));
  EXPECT_EQ(text.find("beyond"), std::string::npos);
}

// Threads add while batches are taken. With room for every line, each comes out once; with a small bound
// (lines dropped while other threads still copy theirs in), every line that comes out is whole, each
// thread's lines keep their order, and taken plus dropped lines make all the lines added.
TEST(LogLineQueue, LinesOfManyThreadsAreTakenWholeAndInTheirThreadsOrder) {
  constexpr int kThreads = 16;
  constexpr int kLines = 4000;
  for (const std::uint64_t maxLines : {std::uint64_t{1000000}, std::uint64_t{7}, std::uint64_t{0}}) {
    LogLineQueue queue(maxLines);
    std::string taken;
    std::uint64_t dropped = 0;
    const auto take = [&] {
      const LogLineQueue::Batch batch = queue.TakeAll();
      taken += TextOf(batch);
      dropped += batch.DroppedLines();
    };
    std::atomic<bool> done{false};
    std::thread writer([&] {
      while (!done.load()) take();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&queue, t] {
        for (int i = 0; i < kLines; ++i) {
          const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + " end\n";
          queue.Add(line.data(), line.size());
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    done = true;
    writer.join();
    take();

    const std::regex whole(R"(thread (\d+) line (\d+) end)");
    std::vector<int> next(kThreads, 0);
    std::uint64_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end = taken.find("\r\n"); end != std::string::npos; end = taken.find("\r\n", start)) {
      const std::string line = taken.substr(start, end - start);
      start = end + 2;
      ++lines;
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, whole)) << maxLines << ": " << line;
      const int thread = std::stoi(match[1]);
      const int number = std::stoi(match[2]);
      ASSERT_GE(number, next[thread]) << maxLines << ": " << line;
      if (maxLines > kThreads * kLines) {
        ASSERT_EQ(number, next[thread]) << line;
      }
      next[thread] = number + 1;
    }
    EXPECT_EQ(start, taken.size()) << maxLines;
    EXPECT_EQ(lines + dropped, std::uint64_t{kThreads * kLines}) << maxLines;
  }
}

}  // namespace
}  // namespace QivLog
