// The window thread's loop waits for its next timer in whole milliseconds: a wait that is not a whole number
// of milliseconds is rounded up, never down to zero, which would make the loop poll without pause through the
// last part of a millisecond before every tick.
#include <gtest/gtest.h>
#include <platform/message_loop.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(MessageLoopWait, TimerWaitIsRoundedUpToWholeMilliseconds) {
  struct Case {
    std::chrono::steady_clock::duration untilDue;
    int expected;
  };
  const Case cases[] = {
      {-5ms, 0}, {0ns, 0},       {1ns, 1},    {500us, 1},     {999999ns, 1},
      {1ms, 1},  {1ms + 1ns, 2}, {2300us, 3}, {3000ms, 3000}, {std::chrono::hours(24 * 365 * 100), INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MessageLoop::WaitMilliseconds(c.untilDue), c.expected) << c.untilDue.count() << " ns";
  }
}

// Lines read from the input go out one by one, and its end is told once, after the last line, which the end
// of input ends when it has no line feed of its own.
TEST(MessageLoopInput, LinesThenTheEndOfInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = "yes\r\nno\npartial";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  platform::MessageLoop loop;
  std::vector<std::string> seen;
  loop.ReadLines(
      fds[0], [&](const std::string& line) { seen.push_back(line); },
      [&] {
        seen.push_back("<end>");
        loop.Quit(7);
      });
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"yes", "no", "partial", "<end>"}));
  ::close(fds[0]);
}

// A line longer than the loop takes (4096 bytes unless told otherwise) is dropped whole and told, once, where
// it ends (its line feed or the end of input): no tail of it is ever run as a line of its own, and the lines
// after it come as they are. A line within the limit is taken whole, however many reads it takes.
TEST(MessageLoopInput, ALineTooLongIsDroppedWholeAndTold) {
  struct Case {
    std::size_t length;
    std::size_t longest;  // the limit, 0 for the default
    const char* after;    // what follows the line
    bool kept;
  };
  for (const Case c : {Case{4096, 0, "\nnext\n", true}, Case{4097, 0, "\nnext\n", false},
                       Case{15000, 0, "\nnext\n", false}, Case{15000, 20000, "\nnext\n", true},
                       Case{20001, 20000, "\r\nnext", false}, Case{20001, 20000, "", false}}) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, limit " + std::to_string(c.longest));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = std::string(c.length, 'x') + c.after;
    ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 16) > 0, true);
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    platform::MessageLoop loop;
    std::vector<std::string> seen;
    platform::LineLimit limit;
    if (c.longest != 0) limit.longest = c.longest;
    limit.onTooLong = [&] { seen.push_back("<too long>"); };
    loop.ReadLines(
        fds[0],
        [&](const std::string& line) {
          seen.push_back(line.size() > 8 ? std::to_string(line.size()) : line);
        },
        [&] { loop.Quit(0); }, limit);
    loop.Run();
    ::close(fds[0]);
    std::vector<std::string> expected{c.kept ? std::to_string(c.length) : "<too long>"};
    if (*c.after != '\0') expected.push_back("next");
    EXPECT_EQ(seen, expected);
  }
}

// The writer holds one piece at most: while the output takes nothing more (a pipe nobody reads), the loop
// asks for no further piece, however much the owner has waiting; the rest stays with the owner.
TEST(MessageLoopOutput, HoldsOnePieceWhileTheOutputIsFull) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  const int pipeBytes = ::fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(pipeBytes, 0);
  constexpr std::size_t kPiece = 1000;
  platform::MessageLoop loop;
  std::size_t taken = 0;
  std::vector<std::size_t> asked;
  loop.WriteWhenReady(
      fds[1], [] { return true; },  // always more to write
      [&](std::size_t most) {
        asked.push_back(most);
        taken += most;
        return std::string(most, 'x');
      },
      kPiece);
  int ticks = 0;
  loop.SetTimer(1, 5ms, [&] {
    loop.Wake();
    if (++ticks == 20) loop.Quit(0);
  });
  EXPECT_EQ(loop.Run(), 0);
  // The pipe took what it holds (pieces that do not fit its pages whole leave some room), and beyond it the
  // loop took at most the one piece it still holds.
  EXPECT_GE(taken, static_cast<std::size_t>(pipeBytes) / 2);
  EXPECT_LE(taken, static_cast<std::size_t>(pipeBytes) + kPiece);
  for (std::size_t most : asked) EXPECT_EQ(most, kPiece);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A write to a pipe whose reader is gone ends the process unless the broken pipe is ignored; then the write
// fails with EPIPE and the process goes on. Each case runs in a child that starts from the default handling.
TEST(BrokenPipe, IgnoredOnlyWhenAsked) {
  for (const bool ignore : {false, true}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      if (ignore) platform::IgnoreBrokenPipe();
      int fds[2];
      if (::pipe(fds) != 0) ::_exit(2);
      ::close(fds[0]);
      const ssize_t written = ::write(fds[1], "x", 1);
      ::_exit(written < 0 && errno == EPIPE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (ignore) {
      ASSERT_TRUE(WIFEXITED(status)) << "the broken pipe ended the process";
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EPIPE";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    }
  }
}

}  // namespace
