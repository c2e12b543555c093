#include <platform/debug_output.h>
#include <platform/debug_output_listener.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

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

TEST(DebugViewTool, PrintsEachTextOnALineWithItsSender) {
  const std::string socket = std::string(std::getenv("VANTOREL_OBJECT_PREFIX")) + "viewer-tool";
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t viewer = ::fork();
  ASSERT_GE(viewer, 0);
  if (viewer == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::execl(RELIO_DEBUGVIEW_PATH, "relio-debugview", "--socket", socket.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  ::setenv("VANTOREL_DEBUG_SOCKET", socket.c_str(), 1);
  // Texts sent before the viewer listens are dropped: send until one arrives.
  std::string line;
  for (int attempt = 0; attempt < 100 && line.empty(); ++attempt) {
    platform::OutputDebugStringA("first text\r\n");
    line = ReadLine(output[0], 100);
  }
  platform::OutputDebugStringA("second text");
  const std::string second = ReadLine(output[0], 5000);
  ::unsetenv("VANTOREL_DEBUG_SOCKET");
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  ::close(output[0]);
  const std::string pid = "[" + std::to_string(::getpid()) + "] ";
  EXPECT_EQ(line, pid + "first text");
  EXPECT_EQ(second, pid + "second text");
}

}  // namespace
