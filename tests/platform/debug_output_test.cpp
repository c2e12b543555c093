#include <platform/debug_output.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

  std::string Receive() {
    std::vector<char> buffer(65536);
    const ssize_t length = ::recv(fd_, buffer.data(), buffer.size(), 0);
    return length < 0 ? std::string("<nothing>") : std::string(buffer.data(), length);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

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

TEST(DebugOutput, ViewerThatDoesNotReadNeverBlocksTheWriter) {
  FakeViewer viewer;
  ASSERT_TRUE(viewer.bound());
  const std::string text(4000, 'x');
  for (int i = 0; i < 5000; ++i) platform::OutputDebugStringA(text.c_str());
  EXPECT_EQ(viewer.Receive(), text);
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
