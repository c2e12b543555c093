/*
 * Wraps one stream socket whose handle sits in an atomic, with an abort handle that lets Close
 * wake a connect, accept or readiness wait running on another thread. Buffer sizes and the connect
 * timeout are read from the registry at construction and in Init. Connect and Listen both begin
 * with Create, which refuses while a handle is held and fires the created signal with the abort
 * handle. Close marks closed_, signals the abort and shuts the socket down, while the handle
 * itself is closed only by the destructor. Read and Write poll readiness in bounded steps and turn
 * a close by this side into EBADF.
 */
#include "messaging/Socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <platform/last_error.h>

#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "runtime/Win32Error.h"

namespace qivmisc {

// The abort handle is made once per object and lives until the destructor; Init reuses it.
Socket::Socket(SOCKET handle) : abortHandle_(platform::CreateAbortHandle()) {
  handle_.store(handle);
  ReadSettings();
}

Socket::~Socket() {
  Close();
  // Close only shuts the socket down; the handle is released here and swapped out, so later loads
  // see INVALID_SOCKET.
  platform::CloseSocket(handle_.exchange(INVALID_SOCKET));
  platform::CloseAbortHandle(abortHandle_);
  created.disconnect_all_slots();
}

// Reuses this object for a handle obtained elsewhere, clearing closed_ so a socket closed before
// works again; the handle is stored even when invalid, and only a real one returns 1.
int Socket::Init(SOCKET handle) {
  handle_.store(handle);
  closed_.store(false);
  ReadSettings();
  return handle != INVALID_SOCKET ? 1 : 0;
}

void Socket::ReadSettings() {
  RegistryKey key(QivLog::kDefaultRegistryRoot, true);
  receiveBufferSize_ = key.QueryInt("SocketReadSize", kDefaultBufferSize);
  sendBufferSize_ = key.QueryInt("SocketWriteSize", kDefaultBufferSize);
  const int timeout = key.QueryInt("CONNECT_TIMEOUT", kDefaultConnectTimeoutMs);
  // A connect timeout of zero or below falls back to the default; the buffer sizes are taken as
  // read, with no such check.
  connectTimeoutMs_ = timeout > 0 ? timeout : kDefaultConnectTimeoutMs;
}

bool Socket::Create(int family) {
  // EISCONN tells Connect or Listen that this object already holds a handle.
  if (handle_.load() != INVALID_SOCKET) {
    errno = EISCONN;
    return false;
  }
  const SOCKET handle = platform::OpenStreamSocket(family);
  if (handle == INVALID_SOCKET) return false;
  handle_.store(handle);
  created(abortHandle_);
  return true;
}

void Socket::SetBufferOptions(SOCKET handle) const {
  platform::SetSocketOption(handle, platform::SocketOption::receiveBuffer, receiveBufferSize_);
  platform::SetSocketOption(handle, platform::SocketOption::sendBuffer, sendBufferSize_);
  // Needs a privilege the process usually lacks; its failure changes nothing.
  platform::SetSocketOption(handle, platform::SocketOption::debug, 1);
}

int Socket::Connect(const std::string& host, int port, int family) {
  // Rejects 0 and anything above 65535 before any socket is opened: 70000 fails with EINVAL and no
  // handle is made.
  if (port < 1 || port > 65535) {
    errno = EINVAL;
    return 0;
  }
  if (!Create(family)) return 0;
  std::uint32_t address = 0;
  if (!platform::ResolveIPv4(host, address)) return 0;
  const SOCKET handle = handle_.load();
  platform::SetDontLinger(handle);
  platform::SetSendTimeout(handle, kSendTimeoutMs);
  SetBufferOptions(handle);
  // A Close from another thread during setup is caught here, before the bounded connect; a later
  // one reaches the connect through the abort handle.
  if (closed_.load()) {
    errno = ECANCELED;
    return 0;
  }
  if (platform::ConnectBounded(handle, address, static_cast<std::uint16_t>(port), abortHandle_,
                               connectTimeoutMs_) == 0) {
    return 1;
  }
  // A connect ended by Close reports ECANCELED, so callers can tell their own close from a refused
  // or timed-out connection.
  if (closed_.load()) errno = ECANCELED;
  return 0;
}

int Socket::Listen(int port, int family) {
  if (port < 1 || port > 65535) {
    errno = EINVAL;
    return 0;
  }
  if (!Create(family)) return 0;
  const SOCKET handle = handle_.load();
  platform::SetSocketOption(handle, platform::SocketOption::reuseAddress, 1);
  platform::SetDontLinger(handle);
  platform::SetSocketOption(handle, platform::SocketOption::keepAlive, 1);
  if (platform::BindAndListen(handle, 0, static_cast<std::uint16_t>(port), kListenBacklog) != 0) {
    // Close may change errno, so the bind or listen error is saved and put back for the caller.
    const int error = errno;
    Close();
    errno = error;
    return 0;
  }
  return 1;
}

SOCKET Socket::Accept() {
  if (!IsOpen()) {
    // ECANCELED marks a socket closed by this side, ENOTSOCK one that never had a handle.
    errno = closed_.load() ? ECANCELED : ENOTSOCK;
    return INVALID_SOCKET;
  }
  const SOCKET accepted = platform::AcceptConnection(handle_.load(), abortHandle_);
  if (accepted == INVALID_SOCKET) return INVALID_SOCKET;
  // Accepted sockets get the registry buffer sizes here, since Listen sets none on the listening
  // socket.
  SetBufferOptions(accepted);
  return accepted;
}

SOCKET Socket::Accept(int timeoutMs) {
  if (!IsOpen()) {
    errno = closed_.load() ? ECANCELED : ENOTSOCK;
    return INVALID_SOCKET;
  }
  const SOCKET accepted = platform::AcceptConnectionWithin(handle_.load(), abortHandle_, timeoutMs);
  if (accepted == INVALID_SOCKET) return INVALID_SOCKET;
  SetBufferOptions(accepted);
  return accepted;
}

int Socket::Close() {
  const SOCKET handle = handle_.load();
  // closed_.exchange lets only the first Close after Init do the work and return 1; later calls,
  // and a socket with no handle, return 0.
  if (handle == INVALID_SOCKET || closed_.exchange(true)) return 0;
  // The abort first: a connect woken by the shutdown then sees that it was aborted.
  platform::SignalAbortHandle(abortHandle_);
  platform::ShutdownSocket(handle);
  return 1;
}

int Socket::Read(void* buffer, int size) {
  // Waits in kReadinessCheckMs steps so a Close between waits is seen; a wait that times out
  // returns 0 and the loop checks again.
  for (;;) {
    if (!IsOpen()) {
      errno = EBADF;
      return -1;
    }
    const int ready = WaitReadable();
    if (ready < 0) return -1;
    if (ready > 0) break;
  }
  const long result = platform::ReceiveBytes(handle_.load(), buffer, static_cast<std::size_t>(size));
  // A socket shut down by Close reads as the peer's end: it is a failure of this side.
  if (closed_.load()) {
    errno = EBADF;
    return -1;
  }
  return static_cast<int>(result);
}

int Socket::Write(const void* data, int length) {
  using Clock = std::chrono::steady_clock;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  int done = 0;
  auto lastProgress = Clock::now();
  while (done < length) {
    if (!IsOpen()) {
      errno = EBADF;
      return -1;
    }
    // The readiness check never waits past the stall limit; the send itself never waits, so a peer that
    // stopped reading holds this write (and whatever lock its caller holds) for the stall limit at most.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress).count();
    // lastProgress restarts after each partial send, so the limit bounds time without progress
    // rather than the whole write: with a 5000 ms limit, a write that sends a little every second
    // never times out.
    const long long left = static_cast<long long>(writeStallLimitMs_.load()) - waited;
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    // Each wait is the smaller of the time left and kReadinessCheckMs, so the final wait ends at
    // the stall limit.
    const int ready =
        platform::WaitReady(handle_.load(), platform::Readiness::write,
                            static_cast<int>(std::min<long long>(left, kReadinessCheckMs)), abortHandle_);
    if (ready < 0) return -1;
    if (closed_.load()) {
      errno = EBADF;
      return -1;
    }
    if (ready == 0) continue;
    const long sent =
        platform::SendBytesNow(handle_.load(), bytes + done, static_cast<std::size_t>(length - done));
    if (sent < 0) {
      // A full send buffer after a ready report just loops; the stall clock keeps running.
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    // A send of zero bytes ends the write with 0, not with the count sent so far.
    if (sent == 0) return 0;
    done += static_cast<int>(sent);
    lastProgress = Clock::now();
  }
  return length;
}

int Socket::GetLocalName(std::string& text, std::uint32_t& port) const {
  text.clear();
  port = 0;
  if (!IsOpen()) return 0;
  std::string own;
  std::uint16_t ownPort = 0;
  if (!platform::GetSocketName(handle_.load(), own, ownPort)) return 0;
  port = ownPort;
  std::string address;
  // The text is the host's address, not the socket's: only the port comes from the socket itself.
  // An address of kNameRoom characters or more fails the call.
  if (!platform::GetHostAddress(address) || address.size() >= kNameRoom) return 0;
  text = address;
  return 1;
}

int Socket::GetPeerName(std::string& text, std::uint32_t& port) const {
  text.clear();
  port = 0;
  if (!IsOpen()) return 0;
  std::string address;
  std::uint16_t peerPort = 0;
  if (!platform::GetPeerAddress(handle_.load(), address, peerPort)) return 0;
  port = peerPort;
  // An address of kNameRoom characters or more fails the call and leaves text empty, though port
  // is already set.
  if (address.size() >= kNameRoom) return 0;
  text = address;
  return 1;
}

int Socket::WaitReadable() const {
  return platform::WaitReady(handle_.load(), platform::Readiness::read, kReadinessCheckMs, abortHandle_);
}

int Socket::WaitWritable() const {
  return platform::WaitReady(handle_.load(), platform::Readiness::write, kReadinessCheckMs, abortHandle_);
}

int Socket::SetOption(platform::SocketOption option, int value) {
  return platform::SetSocketOption(handle_.load(), option, value) == 0 ? 1 : 0;
}

std::string GetHostName() {
  std::string name;
  return platform::GetHostName(name) ? name : std::string();
}

std::string GetHostAddress() {
  std::string address;
  // Empty on failure or when the address does not fit kNameRoom.
  return platform::GetHostAddress(address) && address.size() < Socket::kNameRoom ? address : std::string();
}

// No start-up or clean-up is needed here; both report success.
int SocketStartup() {
  return 1;
}

int SocketCleanup() {
  return 1;
}

void CloseSocketHandle(SOCKET handle) {
  if (handle == INVALID_SOCKET) return;
  platform::ShutdownSocket(handle);
  platform::CloseSocket(handle);
}

int FormatSystemMessage(int code, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  // Socket error numbers are the system's (errno values): their text is that of the last-error number the
  // system's error is told as.
  const std::string text =
      code <= 0 ? std::string() : FormatWin32Message(platform::LastErrorOfSystemError(code));
  // A message that does not fit with its terminator returns 0 and leaves buffer empty: a
  // 20-character message needs size 21 or more.
  if (text.empty() || text.size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

}  // namespace qivmisc
