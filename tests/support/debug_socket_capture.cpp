/*
 * Binds a datagram socket to the abstract name of the platform's debugger output and turns each
 * received datagram into one text; WaitForLines and Take both drain whatever is already queued,
 * and lines_ keeps growing until Take empties it.
 */
#include "debug_socket_capture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <platform/debug_output.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace relio::test {

DebugSocketCapture::DebugSocketCapture() {
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error("socket");
  const std::string name = platform::DebugOutputSocketName();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The first byte of sun_path is the leading NUL of an abstract name, so a name that is too long
  // is cut to fit the rest.
  const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  // The name is taken by its length, so the trailing zeros of sun_path are not part of it.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    ::close(socket_);
    throw std::runtime_error("bind " + name);
  }
}

DebugSocketCapture::~DebugSocketCapture() {
  ::close(socket_);
}

std::vector<std::string> DebugSocketCapture::WaitForLines(std::size_t count,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (lines_.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A poll time-out or failure ends the wait early, with fewer lines than asked for.
    if (left.count() <= 0 || !ReceiveOne(static_cast<int>(left.count()))) break;
  }
  // Zero-time polls also pick up texts that arrived beyond the count.
  while (ReceiveOne(0)) {
  }
  return lines_;
}

std::vector<std::string> DebugSocketCapture::Take() {
  while (ReceiveOne(0)) {
  }
  return std::exchange(lines_, {});
}

bool DebugSocketCapture::ReceiveOne(int timeoutMs) {
  pollfd entry{socket_, POLLIN, 0};
  if (::poll(&entry, 1, timeoutMs) <= 0) return false;
  char buffer[64 * 1024];
  const ssize_t received = ::recv(socket_, buffer, sizeof(buffer), 0);
  if (received < 0) return false;
  // The text ends at the first NUL; the sender's running number follows it.
  lines_.emplace_back(buffer, ::strnlen(buffer, static_cast<std::size_t>(received)));
  return true;
}

}  // namespace relio::test
