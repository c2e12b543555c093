#include <platform/debug_output.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace {

// A viewer stand-in: binds the abstract socket the debugger output is sent to.
class FakeViewer {
 public:
  FakeViewer() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::string name = platform::DebugOutputSocketName();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~FakeViewer() { ::close(fd_); }

  bool bound() const { return bound_; }

  // The next datagram's text: everything before its first NUL.
  std::string Receive() {
    const std::string datagram = Datagram();
    return datagram.substr(0, datagram.find('\0'));
  }

  // The next datagram whole.
  std::string Datagram() {
    std::vector<char> buffer(65536);
    const ssize_t length = ::recv(fd_, buffer.data(), buffer.size(), 0);
    return length < 0 ? std::string("<nothing>") : std::string(buffer.data(), length);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// The running number after a datagram's text: 8 bytes after the first NUL, least significant first.
std::uint64_t NumberOf(const std::string& datagram) {
  const std::size_t end = datagram.find('\0');
  if (end == std::string::npos || datagram.size() != end + 9) return 0;
  std::uint64_t number = 0;
  for (int i = 0; i < 8; ++i)
    number |= std::uint64_t{static_cast<unsigned char>(datagram[end + 1 + i])} << (8 * i);
  return number;
}

TEST(DebugOutput, SocketNameFollowsObjectPrefixUnlessConfigured) {
  EXPECT_NE(platform::DebugOutputSocketName().find(std::getenv("VANTOREL_OBJECT_PREFIX")), std::string::npos);
  ::setenv("VANTOREL_DEBUG_SOCKET", "custom-viewer", 1);
  EXPECT_EQ(platform::DebugOutputSocketName(), "custom-viewer");
  ::unsetenv("VANTOREL_DEBUG_SOCKET");
}

TEST(DebugOutput, ViewerReceivesEachTextAsOneDatagram) {
  FakeViewer viewer;
  ASSERT_TRUE(viewer.bound());
  platform::OutputDebugStringA("first line\r\n");
  platform::OutputDebugStringA("");
  platform::OutputDebugStringA("second");
  EXPECT_EQ(viewer.Receive(), "first line\r\n");
  EXPECT_EQ(viewer.Receive(), "");
  EXPECT_EQ(viewer.Receive(), "second");
}

TEST(DebugOutput, WithoutViewerTextsAreDroppedWithoutBlocking) {
  for (int i = 0; i < 10000; ++i) platform::OutputDebugStringA("nobody listens");
  platform::OutputDebugStringA(nullptr);
  // Nothing was kept for a later viewer, and the writer still delivers.
  FakeViewer viewer;
  ASSERT_TRUE(viewer.bound());
  platform::OutputDebugStringA("a viewer listens");
  EXPECT_EQ(viewer.Receive(), "a viewer listens");
}

// A viewer that does not read never holds up the writer: texts that find its queue full are dropped and
// counted, and once the viewer reads again it gets a notice with the number of the last text, so it can
// tell how many it lost although no text follows.
TEST(DebugOutput, AFullViewerQueueDropsAndCountsTextsThenGetsANotice) {
  FakeViewer viewer;
  ASSERT_TRUE(viewer.bound());
  const std::uint64_t lostBefore = platform::DebugOutputLostCount();
  constexpr int kTexts = 5000;
  const std::string text(4000, 'x');
  for (int i = 0; i < kTexts; ++i) platform::OutputDebugStringA(text.c_str());
  const std::uint64_t lost = platform::DebugOutputLostCount() - lostBefore;
  EXPECT_GT(lost, 0u);

  int received = 0;
  std::uint64_t first = 0;
  std::string datagram;
  for (datagram = viewer.Datagram(); datagram != "<nothing>" && datagram[0] != '\0';
       datagram = viewer.Datagram()) {
    if (received++ == 0) first = NumberOf(datagram);
  }
  EXPECT_EQ(received + lost, static_cast<std::uint64_t>(kTexts));
  ASSERT_EQ(datagram.size(), 10u) << "no loss notice";
  EXPECT_EQ(datagram.back(), '\1');
  std::uint64_t noticed = 0;
  for (int i = 0; i < 8; ++i)
    noticed |= std::uint64_t{static_cast<unsigned char>(datagram[1 + i])} << (8 * i);
  EXPECT_EQ(noticed, first + kTexts - 1);
}

// Each datagram carries the process's running number after the text, also when a long text is cut, and
// texts nobody received still use up their numbers.
TEST(DebugOutput, EachTextCarriesTheNextNumberOfItsProcess) {
  platform::OutputDebugStringA("before any viewer");
  FakeViewer viewer;
  ASSERT_TRUE(viewer.bound());
  platform::OutputDebugStringA("one");
  const std::string first = viewer.Datagram();
  EXPECT_EQ(first.substr(0, 4), std::string("one\0", 4));
  const std::uint64_t number = NumberOf(first);
  EXPECT_GE(number, 2u);

  platform::OutputDebugStringA(std::string(100000, 'y').c_str());
  const std::string cut = viewer.Datagram();
  EXPECT_EQ(NumberOf(cut), number + 1);
  EXPECT_EQ(cut.find('\0'), 16u * 1024 - 9);
}

// A forked child has only the thread that forked: its debugger output goes on although another thread of
// the parent was writing (and held the writer's locks) at the fork.
TEST(DebugOutput, AForkedChildWritesWhateverAnotherThreadHeldAtTheFork) {
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    const std::string text(8000, 'w');
    while (!stop.load()) platform::OutputDebugStringA(text.c_str());
  });
  for (int i = 0; i < 50 && !HasFailure(); ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::OutputDebugStringA("from the child");
      ::_exit(0);
    }
    int status = -1;
    const bool ended = relio::test::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "child " << i << " hangs in its debugger output";
    EXPECT_EQ(status, 0);
  }
  stop.store(true);
  writer.join();
}

// The first text of a process makes nothing a fork could interrupt: a child forked while another thread
// makes that first call (wherever the call waits, the fork happens there) writes and ends. Each run is a
// new process, whose first text it is.
TEST(DebugOutput, AForkDuringAnotherThreadsFirstTextLeavesTheChildSound) {
  for (int run = 0; run < 3 && !HasFailure(); ++run) {
    const pid_t probe = ::fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
      ::execl(RELIO_DEBUG_OUTPUT_FORK_PROBE, RELIO_DEBUG_OUTPUT_FORK_PROBE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = -1;
    const bool ended = relio::test::WaitUntil([&] { return ::waitpid(probe, &status, WNOHANG) == probe; });
    if (!ended) {
      ::kill(probe, SIGKILL);
      ::waitpid(probe, &status, 0);
    }
    ASSERT_TRUE(ended) << "run " << run << ": the probe hangs";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run " << run << ": the child forked during the first text hung (status " << status << ")";
  }
}

TEST(DebugOutput, CaptureSeesTextsUntilRemoved) {
  std::vector<std::string> seen;
  platform::SetDebugOutputCapture([&seen](const std::string& text) { seen.push_back(text); });
  platform::OutputDebugStringA("one");
  platform::OutputDebugStringA(nullptr);
  platform::SetDebugOutputCapture(nullptr);
  platform::OutputDebugStringA("two");
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

TEST(DebugOutput, StderrMirrorOnlyWhenSwitchedOn) {
  struct Case {
    const char* value;
    bool mirrored;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{nullptr, false}}) {
    if (c.value != nullptr)
      ::setenv("VANTOREL_DEBUG_STDERR", c.value, 1);
    else
      ::unsetenv("VANTOREL_DEBUG_STDERR");
    testing::internal::CaptureStderr();
    platform::OutputDebugStringA("mirrored text\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err == "mirrored text\n", c.mirrored) << (c.value ? c.value : "unset") << ": " << err;
  }
  ::unsetenv("VANTOREL_DEBUG_STDERR");
}

}  // namespace
