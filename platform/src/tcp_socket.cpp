/*
 * Wraps POSIX IPv4 TCP sockets: creating, connecting with a deadline, listening, accepting,
 * sending, receiving, options and address lookups. Blocking waits poll the socket together with an
 * optional abort handle, an eventfd that another thread signals with SignalAbortHandle. A connect
 * or accept that sees the signal fails with ECANCELED. Polling does not read the counter, so a
 * signalled handle stays signalled for every later wait until someone reads it. Failures are
 * reported as the system reports them: -1 or INVALID_SOCKET, with errno set.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace platform {

namespace {

int SystemOption(SocketOption option) {
  switch (option) {
    case SocketOption::receiveBuffer:
      return SO_RCVBUF;
    case SocketOption::sendBuffer:
      return SO_SNDBUF;
    case SocketOption::debug:
      return SO_DEBUG;
    case SocketOption::keepAlive:
      return SO_KEEPALIVE;
    case SocketOption::reuseAddress:
      return SO_REUSEADDR;
  }
  // Any other value maps to -1, which setsockopt and getsockopt then reject.
  return -1;
}

bool SetBlocking(SOCKET socket, bool blocking) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  // Only O_NONBLOCK changes, and the second fcntl is skipped when the flags already match.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(socket, F_SETFL, wanted) == 0;
}

bool AbortSignalled(int abortHandle) {
  if (abortHandle < 0) return false;
  pollfd entry{abortHandle, POLLIN, 0};
  // A zero timeout makes this a pure check that leaves the eventfd counter untouched.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

// Waits for `events` on the socket or for the abort handle: 1 socket ready, 2 aborted, 0 timed out, -1
// failed.
int PollWithAbort(SOCKET socket, short events, int timeoutMs, int abortHandle) {
  pollfd entries[2] = {{socket, events, 0}, {abortHandle, POLLIN, 0}};
  // A negative abort handle means there is none, and only the socket is watched.
  const nfds_t count = abortHandle >= 0 ? 2 : 1;
  const int result = ::poll(entries, count, timeoutMs);
  // An interrupted poll counts as a timeout. ConnectBounded and AcceptConnection loop again with
  // the time left.
  if (result < 0) return errno == EINTR ? 0 : -1;
  if (result == 0) return 0;
  // Abort is checked before the socket, so abort wins when both are ready at once.
  if (count == 2 && (entries[1].revents & POLLIN) != 0) return 2;
  return 1;
}

bool DottedAddress(const sockaddr_in& address, std::string& text, std::uint16_t& port) {
  char buffer[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer) == nullptr) return false;
  text = buffer;
  port = ntohs(address.sin_port);
  return true;
}

}  // namespace

SOCKET OpenStreamSocket(int family) {
  // SOCK_CLOEXEC keeps the socket from passing to programs this process executes.
  return ::socket(family == AF_INET_FAMILY ? AF_INET : family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void ShutdownSocket(SOCKET socket) {
  // Shuts both directions but keeps the descriptor; CloseSocket releases it.
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void CloseSocket(SOCKET socket) {
  if (socket >= 0) ::close(socket);
}

int CreateAbortHandle() {
  // Nonblocking, so SignalAbortHandle cannot block on a full counter.
  return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void SignalAbortHandle(int handle) {
  if (handle < 0) return;
  const std::uint64_t one = 1;
  // The counter only needs to be non-zero; a full counter (EAGAIN) is already signalled.
  [[maybe_unused]] const auto written = ::write(handle, &one, sizeof one);
}

void CloseAbortHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

bool ResolveIPv4(const std::string& host, std::uint32_t& address) {
  in_addr parsed{};
  // A numeric address is used without a lookup, in network byte order. inet_aton also accepts
  // short forms such as 127.1.
  if (::inet_aton(host.c_str(), &parsed) != 0) {
    address = parsed.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Every lookup failure, including an empty host, is reported as EINVAL; the first IPv4 result is
  // used.
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    errno = EINVAL;
    return false;
  }
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

int ConnectBounded(SOCKET socket, std::uint32_t address, std::uint16_t port, int abortHandle, int timeoutMs) {
  if (AbortSignalled(abortHandle)) {
    errno = ECANCELED;
    return -1;
  }
  // Nonblocking, connect returns EINPROGRESS at once, so the wait below is bounded by timeoutMs.
  // The socket is made blocking again only after success; failing paths return with it still
  // nonblocking.
  if (!SetBlocking(socket, false)) return -1;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  if (result != 0 && errno == EINPROGRESS) {
    // The deadline covers the whole wait, and each round polls only for the time left. For
    // example, with a 500 ms limit and 200 ms gone after an interrupt, the next round polls for
    // 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        errno = ETIMEDOUT;
        return -1;
      }
      const int ready = PollWithAbort(socket, POLLOUT, static_cast<int>(left.count()), abortHandle);
      if (ready == 2) {
        errno = ECANCELED;
        return -1;
      }
      if (ready < 0) return -1;
      if (ready == 1) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Writability alone is not success. SO_ERROR holds the connect's outcome, such as
    // ECONNREFUSED, which is passed on through errno.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
    if (error != 0) {
      errno = error;
      return -1;
    }
    result = 0;
  }
  // An immediate failure other than EINPROGRESS keeps connect's own errno.
  if (result != 0) return -1;
  return SetBlocking(socket, true) ? 0 : -1;
}

int BindAndListen(SOCKET socket, std::uint32_t address, std::uint16_t port, int backlog) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = address;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return -1;
  return ::listen(socket, backlog);
}

SOCKET AcceptConnection(SOCKET listening, int abortHandle) {
  for (;;) {
    // Polls in one-second rounds, so timeouts and interrupts simply loop. Only an abort, a failure
    // or a pending connection ends the wait.
    const int ready = PollWithAbort(listening, POLLIN, 1000, abortHandle);
    if (ready == 2) {
      errno = ECANCELED;
      return INVALID_SOCKET;
    }
    if (ready < 0) return INVALID_SOCKET;
    if (ready == 1) return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  }
}

SOCKET AcceptConnectionWithin(SOCKET listening, int abortHandle, int timeoutMs) {
  const int ready = PollWithAbort(listening, POLLIN, timeoutMs, abortHandle);
  if (ready == 2) {
    errno = ECANCELED;
    return INVALID_SOCKET;
  }
  if (ready < 0) return INVALID_SOCKET;
  // A timeout is reported as EAGAIN, unlike ECANCELED for an abort.
  if (ready == 0) {
    errno = EAGAIN;
    return INVALID_SOCKET;
  }
  return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

int WaitReady(SOCKET socket, Readiness what, int timeoutMs, int abortHandle) {
  const int ready = PollWithAbort(socket, what == Readiness::read ? POLLIN : POLLOUT, timeoutMs, abortHandle);
  // An abort returns 1, the same as readiness, so the result cannot tell them apart. 0 means timed
  // out or interrupted, and -1 means failed.
  return ready == 2 ? 1 : ready;
}

long ReceiveBytes(SOCKET socket, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t result = ::recv(socket, buffer, size, 0);
    // Retries only on EINTR. A result of 0 is the peer's orderly close.
    if (result >= 0 || errno != EINTR) return static_cast<long>(result);
  }
}

long SendBytes(SOCKET socket, const void* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of SIGPIPE.
    const ssize_t result = ::send(socket, data, size, MSG_NOSIGNAL);
    if (result >= 0 || errno != EINTR) return static_cast<long>(result);
  }
}

long SendBytesNow(SOCKET socket, const void* data, std::size_t size) {
  for (;;) {
    // MSG_DONTWAIT makes only this call nonblocking, failing with EAGAIN when the buffer is full,
    // and leaves the socket's mode alone.
    const ssize_t result = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result >= 0 || errno != EINTR) return static_cast<long>(result);
  }
}

int SetSocketOption(SOCKET socket, SocketOption option, int value) {
  return ::setsockopt(socket, SOL_SOCKET, SystemOption(option), &value, sizeof value);
}

int GetSocketOption(SOCKET socket, SocketOption option, int& value) {
  socklen_t size = sizeof value;
  return ::getsockopt(socket, SOL_SOCKET, SystemOption(option), &value, &size);
}

int SetDontLinger(SOCKET socket) {
  linger value{};
  // With linger off, close returns at once and unsent data is still delivered in the background.
  value.l_onoff = 0;
  return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

int SetSendTimeout(SOCKET socket, int milliseconds) {
  timeval value{};
  // For example, 2500 ms gives 2 s and 500000 µs; 0 means no timeout.
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

bool GetSocketName(SOCKET socket, std::string& address, std::uint16_t& port) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  return DottedAddress(local, address, port);
}

bool GetPeerAddress(SOCKET socket, std::string& address, std::uint16_t& port) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  return DottedAddress(peer, address, port);
}

bool GetHostName(std::string& name) {
  char buffer[HOST_NAME_MAX + 1] = {};
  // One byte is kept back so the name stays NUL-terminated even if gethostname truncates it.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return false;
  name = buffer;
  return true;
}

bool GetHostAddress(std::string& address) {
  address.clear();
  std::string name;
  std::uint32_t found = 0;
  // Falls back to localhost when the host name is unavailable or does not resolve.
  if (!(GetHostName(name) && ResolveIPv4(name, found)) && !ResolveIPv4("localhost", found)) return false;
  // A result equal to INADDR_NONE is refused.
  if (found == INADDR_NONE) return false;
  in_addr value{};
  value.s_addr = found;
  char buffer[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &value, buffer, sizeof buffer) == nullptr) return false;
  address = buffer;
  return true;
}

}  // namespace platform
