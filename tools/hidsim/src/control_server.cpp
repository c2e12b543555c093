#include "hidsim/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "socket_path_lock.h"

namespace hidsim {
namespace {

constexpr std::size_t kMaxLine = 64 * 1024;

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes way for a server at `path` (under the path's lock): nothing there, or a socket file that nobody
// answers on, a leftover of a server that ended without removing it. A socket a live server answers on is
// in use and stays; anything else is not ours to remove.
bool ClearStaleSocket(const sockaddr_un& address, std::string& error) {
  const std::string path = address.sun_path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return true;
  }
  if (!S_ISSOCK(info.st_mode)) {
    error = "control socket path exists and is not a socket: " + path;
    return false;
  }
  // Non-blocking, so a server that is busy or stopped (its queue full) counts as live too.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    error = SystemError("socket");
    return false;
  }
  const int answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int cause = errno;
  ::close(probe);
  if (answered == 0 || cause == EAGAIN || cause == EINPROGRESS) {
    error = "control socket in use by another running server, left to it: " + path;
    return false;
  }
  if (cause == ENOENT) {
    return true;
  }
  if (cause != ECONNREFUSED) {
    errno = cause;
    error = SystemError("cannot tell whether control socket " + path + " is in use");
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

// The socket file a server bound, known by its identity: the path may meanwhile name another server's socket.
struct BoundSocket {
  const ControlServer* server;
  std::string path;
  dev_t device;
  ino_t inode;
};

// Under the path's lock when it can be taken, so the file is not one a starting server just bound in the
// place of this one's.
void RemoveIfOurs(const BoundSocket& socket) {
  const SocketPathLock lock(socket.path);
  struct stat info {};
  if (::lstat(socket.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == socket.device &&
      info.st_ino == socket.inode) {
    ::unlink(socket.path.c_str());
  }
}

// The socket files of the servers still running in this process. A server usually lives until the process
// ends (the simulator is never destroyed), so its destructor does not run: these files are removed at exit,
// by the process that bound them only (a forked child that exits leaves them to its parent). Never freed, so
// it outlives every static object whose destructor might still stop a server.
struct BoundSockets {
  std::mutex mutex;
  std::vector<BoundSocket> sockets;
  pid_t owner = 0;
};

BoundSockets& Bound() {
  static BoundSockets* const bound = new BoundSockets();
  return *bound;
}

void RemoveBoundAtExit() {
  BoundSockets& bound = Bound();
  std::lock_guard lock(bound.mutex);
  if (::getpid() != bound.owner) {
    return;
  }
  for (const auto& socket : bound.sockets) {
    RemoveIfOurs(socket);
  }
  bound.sockets.clear();
}

void Remember(const BoundSocket& socket) {
  BoundSockets& bound = Bound();
  std::lock_guard lock(bound.mutex);
  if (bound.owner != ::getpid()) {
    // The first server of this process (or of a forked child, whose parent's list is not its own).
    bound.sockets.clear();
    bound.owner = ::getpid();
    std::atexit(RemoveBoundAtExit);
  }
  bound.sockets.push_back(socket);
}

// Removes the socket file now, when it is still the one this server bound, and forgets it.
void Forget(const ControlServer* server) {
  BoundSockets& bound = Bound();
  std::lock_guard lock(bound.mutex);
  const auto found = std::find_if(bound.sockets.begin(), bound.sockets.end(),
                                  [&](const BoundSocket& socket) { return socket.server == server; });
  if (found == bound.sockets.end()) {
    return;
  }
  RemoveIfOurs(*found);
  bound.sockets.erase(found);
}

}  // namespace

std::unique_ptr<ControlServer> ControlServer::Start(const std::string& path, Handler handler,
                                                    std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "control socket path empty or too long: " + path;
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const SocketPathLock lock(path);
  if (!lock.error().empty()) {
    error = lock.error();
    return nullptr;
  }
  if (!ClearStaleSocket(address, error)) {
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = SystemError("socket");
    return nullptr;
  }
  // Only the owner may drive the boards: the mode is set before the socket starts listening.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 4) != 0) {
    error = SystemError("bind " + path);
    ::close(fd);
    return nullptr;
  }
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0) {
    error = SystemError("stat " + path);
    ::close(fd);
    return nullptr;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    error = SystemError("pipe");
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  std::unique_ptr<ControlServer> server(new ControlServer(path, std::move(handler), fd, wake[0], wake[1]));
  Remember({server.get(), path, bound.st_dev, bound.st_ino});
  server->thread_ = std::thread([raw = server.get()] { raw->Run(); });
  return server;
}

ControlServer::ControlServer(std::string path, Handler handler, int listen_fd, int wake_read, int wake_write)
    : path_(std::move(path)),
      handler_(std::move(handler)),
      listen_fd_(listen_fd),
      wake_read_(wake_read),
      wake_write_(wake_write) {}

ControlServer::~ControlServer() {
  const char stop = 1;
  while (::write(wake_write_, &stop, 1) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  ::close(listen_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
  Forget(this);
}

bool ControlServer::WaitReadable(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || (fds[1].revents & POLLIN) != 0) {
      return false;
    }
    if (fds[0].revents != 0) {
      return true;
    }
  }
}

void ControlServer::Run() {
  while (WaitReadable(listen_fd_)) {
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    Serve(client);
    ::close(client);
  }
}

void ControlServer::Serve(int client) {
  std::string pending;
  char buffer[4096];
  while (WaitReadable(client)) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (!SendAll(client, handler_(line))) {
        return;
      }
    }
    if (pending.size() > kMaxLine) {
      SendAll(client, "ERROR line too long\n");
      return;
    }
  }
}

}  // namespace hidsim
