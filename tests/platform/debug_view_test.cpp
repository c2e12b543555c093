#include <platform/debug_output.h>
#include <platform/debug_output_listener.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DebugOutputListener, ReceivesTextsWithTheSenderAndIsExclusive) {
  platform::DebugOutputListener listener;
  ASSERT_TRUE(listener.Open());
  std::string text;
  std::uint32_t pid = 0;
  EXPECT_FALSE(listener.Receive(text, pid, 10));
  platform::OutputDebugStringA("hello viewer\r\n");
  ASSERT_TRUE(listener.Receive(text, pid, 5000));
  EXPECT_EQ(text, "hello viewer\r\n");
  EXPECT_EQ(pid, static_cast<std::uint32_t>(::getpid()));

  platform::DebugOutputListener second;
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(errno, EADDRINUSE);
  platform::DebugOutputListener unopened;
  EXPECT_FALSE(unopened.Receive(text, pid, 0));
}

// Reads one line from `fd` within `milliseconds`; empty when none came.
std::string ReadLine(int fd, int milliseconds) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// The viewer tool as a child process on a socket of this test's own, its standard output on a pipe.
class ViewerProcess {
 public:
  ViewerProcess() : socket_(std::string(std::getenv("VANTOREL_OBJECT_PREFIX")) + "viewer-tool") {
    int output[2];
    if (::pipe(output) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(output[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execl(RELIO_DEBUGVIEW_PATH, "relio-debugview", "--socket", socket_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(output[1]);
    out_ = output[0];
    ::setenv("VANTOREL_DEBUG_SOCKET", socket_.c_str(), 1);
  }
  ~ViewerProcess() {
    ::unsetenv("VANTOREL_DEBUG_SOCKET");
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Texts sent before the viewer listens are dropped: sends `text` until it arrives; its line.
  std::string SendUntilSeen(const std::string& text) {
    std::string line;
    for (int attempt = 0; attempt < 100 && line.empty(); ++attempt) {
      platform::OutputDebugStringA(text.c_str());
      line = ReadLine(out_, 100);
    }
    return line;
  }
  std::string NextLine(int milliseconds = 5000) { return ReadLine(out_, milliseconds); }
  void Stop() { ::kill(pid_, SIGSTOP); }
  void Terminate() { ::kill(pid_, SIGTERM); }
  void Continue() { ::kill(pid_, SIGCONT); }

 private:
  std::string socket_;
  pid_t pid_ = -1;
  int out_ = -1;
};

std::string OwnTag() {
  return "[" + std::to_string(::getpid()) + "] ";
}

TEST(DebugViewTool, PrintsEachTextOnALineWithItsSender) {
  ViewerProcess viewer;
  const std::string line = viewer.SendUntilSeen("first text\r\n");
  platform::OutputDebugStringA("second text");
  std::string second = viewer.NextLine();
  while (second == line) second = viewer.NextLine();  // a repeat of the first text that also arrived
  EXPECT_EQ(line, OwnTag() + "first text");
  EXPECT_EQ(second, OwnTag() + "second text");
}

// Any local process can write to the viewer's socket: what it sends never drives the viewer's terminal.
// Control characters print escaped (tab and the backslash as they are), so do C1 controls and bytes that are
// not UTF-8, and each line of a text is a line of the viewer with the sender's process id.
TEST(DebugViewTool, ShowsASendersControlCharactersEscaped) {
  ViewerProcess viewer;
  ASSERT_EQ(viewer.SendUntilSeen("ready"), OwnTag() + "ready");
  const struct {
    const char* sent;
    std::vector<std::string> shown;  // without the process id
  } cases[] = {
      {"\x1b[2J\x1b]0;title\x07red\x1b[31m", {R"(\x1b[2J\x1b]0;title\x07red\x1b[31m)"}},
      {"back\bspace\x7f nul-less\x01\x1f", {R"(back\x08space\x7f nul-less\x01\x1f)"}},
      {"over\rwritten\r\n", {R"(over\rwritten)"}},
      {"two\nlines\r\nthree\n", {"two", "lines", "three"}},
      {"tab\tand back\\slash", {"tab\tand back\\slash"}},
      {"C1 \xc2\x9b[2J raw \x9b \xff caf\xc3\xa9",
       {R"(C1 \xc2\x9b[2J raw \x9b \xff caf)"
        "\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    platform::OutputDebugStringA(c.sent);
    for (const std::string& expected : c.shown) {
      std::string line = viewer.NextLine();
      while (line == OwnTag() + "ready") line = viewer.NextLine();  // a repeat that also arrived
      EXPECT_EQ(line, OwnTag() + expected);
    }
  }
}

// A viewer that falls behind (here: stopped for a moment) loses lines but is told: as soon as it reads
// again it shows how many it missed, although no line follows, and at its end it sums up the loss.
TEST(DebugViewTool, ViewerShowsTheLinesItMissedWhereAndAtTheEnd) {
  ViewerProcess viewer;
  ASSERT_EQ(viewer.SendUntilSeen("ready"), OwnTag() + "ready");
  viewer.Stop();
  constexpr int kLines = 100;  // more than a socket queue holds
  for (int i = 0; i < kLines; ++i) platform::OutputDebugStringA(("line " + std::to_string(i)).c_str());
  viewer.Continue();

  const std::regex missedLine(R"(\[(\d+)\] relio-debugview: missed (\d+) (lines?) of this process)");
  int received = 0;
  long missed = 0;
  int lastIndex = -1;
  while (received + missed < kLines) {
    const std::string line = viewer.NextLine(20000);
    ASSERT_FALSE(line.empty()) << received << " received, " << missed << " missed";
    std::smatch match;
    if (std::regex_match(line, match, missedLine)) {
      EXPECT_EQ(match[1], std::to_string(::getpid()));
      missed += std::stol(match[2]);
      EXPECT_EQ(match[3] == "line", match[2] == "1") << line;
    } else if (line.rfind(OwnTag() + "line ", 0) == 0) {
      const int index = std::stoi(line.substr(OwnTag().size() + 5));
      EXPECT_GT(index, lastIndex);
      lastIndex = index;
      ++received;
    } else {
      EXPECT_EQ(line, OwnTag() + "ready");
    }
  }
  EXPECT_EQ(received + missed, kLines);
  EXPECT_GT(missed, 0);

  viewer.Terminate();
  EXPECT_EQ(viewer.NextLine(), OwnTag() + "relio-debugview: lost " + std::to_string(missed) +
                                   (missed == 1 ? " line" : " lines") + " of this process in all");
}

}  // namespace
