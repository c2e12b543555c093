/*
 * Sends one control command line over a Unix stream socket and gathers the reply lines until the
 * server's closing OK or ERROR line, all within one overall timeout. Socket closes its descriptor
 * when it leaves scope, on every return path, and TakeLines parses the buffered bytes after each
 * receive, so a closing line split across receives is still found.
 */
#include "hidsim/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hidsim {
namespace {

constexpr std::size_t kMaxReply = 16 * 1024 * 1024;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Takes the complete lines out of `pending` into `reply`; true once the closing line arrived.
bool TakeLines(std::string& pending, ControlReply& reply) {
  std::size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (line == "OK") {
      reply.ok = true;
      return true;
    }
    // An ERROR line has its message after one space, so it starts at index 6: "ERROR no board 'x'"
    // gives "no board 'x'", and a bare "ERROR" gives an empty message.
    if (line.rfind("ERROR", 0) == 0) {
      reply.error = line.size() > 6 ? line.substr(6) : std::string();
      return true;
    }
    reply.lines.push_back(std::move(line));
  }
  return false;
}

}  // namespace

std::optional<ControlReply> SendControlLine(const std::string& path, const std::string& line,
                                            std::chrono::milliseconds timeout, std::string& failure) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating null, which the memcpy of size()+1 bytes copies.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    failure = "control socket path empty or too long: " + path;
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0 ||
      ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failure = "cannot connect to " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string request = line + "\n";
  // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a send of fewer
  // bytes than the request also counts as failure.
  if (::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    failure = "cannot send to " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  ControlReply reply;
  std::string pending;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (!TakeLines(pending, reply)) {
    // The time left is recomputed on each pass, so the timeout bounds the whole reply, not each
    // receive; once none is left poll is skipped and the call fails.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    pollfd fds{socket.fd(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&fds, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      failure = "no reply from " + path;
      return std::nullopt;
    }
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero bytes means the server closed the connection before sending the closing line.
    if (n <= 0 || pending.size() > kMaxReply) {
      failure = "connection to " + path + " ended before the reply was complete";
      return std::nullopt;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

}  // namespace hidsim
