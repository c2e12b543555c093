/*
 * Carries the transport's object streams over a socket. Connect or Open builds the socket, wraps
 * it in a CFileSocket and attaches the transport's archives to it; Disconnect and Close tear it
 * down. socketLock_ guards the socket, fileLock_ guards the file wrapper, and handleLock_ guards
 * the raw abort handle and disconnected_. Together these let a Disconnect on another thread abort
 * a Connect that is still blocked. Caught exceptions become an error code, which is handed to
 * EndAfterFailure only after the socket lock is released.
 */
#include "messaging/NetSocket.h"

#include <cerrno>
#include <cinttypes>
#include <new>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"

NetSocket::NetSocket(std::chrono::milliseconds sendGateLimit, std::chrono::milliseconds closeFlushLimit)
    : NetTransport(sendGateLimit), closeFlushLimit_(closeFlushLimit) {}

NetSocket::~NetSocket() {
  Disconnect(0);
}

int NetSocket::Connect(const std::string& host, int port) {
  AutoLock socketLock(socketLock_);
  int code = 0;
  try {
    {
      AutoLock lock(handleLock_);
      // disconnected_ is only ever set, never cleared, so a disconnected socket cannot connect
      // again; ECANCELED tells the caller why.
      if (disconnected_ || GetClosingFlags() != 0) {
        errno = ECANCELED;
        return 0;
      }
    }
    socket_ = std::make_unique<qivmisc::Socket>();
    if (writeStallLimitMs_ > 0) socket_->SetWriteStallLimit(writeStallLimitMs_);
    // The callback stores the abort handle in rawHandle_ so that Disconnect can signal it during
    // the connect.
    socket_->created.connect([this](int abortHandle) {
      AutoLock lock(handleLock_);
      rawHandle_ = abortHandle;
      // A disconnect that came before the socket existed still aborts it.
      if (disconnected_) platform::SignalAbortHandle(abortHandle);
    });
    {
      AutoLock lock(handleLock_);
      rawHandle_ = -1;
    }
    const int connected = socket_->Connect(host, port);
    // errno is saved at once because the locking and cleanup below may change it; it is restored
    // before 0 is returned.
    const int error = errno;
    {
      AutoLock lock(handleLock_);
      // Cleared after the attempt so that a later Disconnect does not signal a handle that
      // belonged to this connect.
      rawHandle_ = -1;
    }
    if (connected != 0) {
      AutoLock fileLock(fileLock_);
      file_ = std::make_unique<CFileSocket>(socket_.get());
      RememberTransportId();
      // On failure Attach has already run EndAfterFailure itself, so 0 is returned without further
      // cleanup.
      if (Attach(file_.get()) != 0) return 1;
      return 0;
    }
    socket_.reset();
    errno = error;
    return 0;
  } catch (...) {
    code = ErrorCodeOf(std::current_exception());
  }
  {
    AutoLock lock(handleLock_);
    rawHandle_ = -1;
  }
  // Released first because EndAfterFailure may run Close or Disconnect, which take socketLock_
  // again.
  socketLock.Unlock();
  EndAfterFailure(code);
  return 0;
}

int NetSocket::Open(qivmisc::SOCKET handle) {
  AutoLock socketLock(socketLock_);
  int code = 0;
  try {
    socket_ = std::make_unique<qivmisc::Socket>(handle);
    if (writeStallLimitMs_ > 0) socket_->SetWriteStallLimit(writeStallLimitMs_);
    // The socket object is built before the check so the log line can show its address, and it is
    // dropped right after.
    if (handle == qivmisc::INVALID_SOCKET) {
      QivLog::GetProcessLogger()->LogDebug("NS: not valid socket %p", static_cast<void*>(socket_.get()));
      socket_.reset();
      return 0;
    }
    AutoLock fileLock(fileLock_);
    file_ = std::make_unique<CFileSocket>(socket_.get());
    RememberTransportId();
    if (Attach(file_.get()) != 0) {
      QivLog::GetProcessLogger()->LogDebug("NS: opened socket %p", static_cast<void*>(socket_.get()));
      return 1;
    }
    QivLog::GetProcessLogger()->LogDebug("NS: failed to open socket %p", static_cast<void*>(socket_.get()));
    file_.reset();
    socket_.reset();
    return 0;
  } catch (...) {
    code = ErrorCodeOf(std::current_exception());
  }
  socketLock.Unlock();
  EndAfterFailure(code);
  return 0;
}

void NetSocket::Disconnect(int flags) {
  AutoLock lock(disconnectLock_);
  // A close by this side first flushes what is buffered, so that the last objects (an unregistration) reach
  // the peer; the flush is bounded, so a peer that does not read cannot hold the close.
  if ((flags & kClosingOwnSide) != 0 && GetClosingFlags() == 0) FlushBeforeClose(closeFlushLimit_);
  // Flags are added after the flush test, so only the first own-side close flushes; later calls
  // already see nonzero flags.
  AddClosingFlags(flags);
  {
    AutoLock handleLock(handleLock_);
    disconnected_ = true;
    // Signalled even when rawHandle_ is -1. Setting disconnected_ under the same lock lets the
    // created callback abort a socket that appears afterwards.
    platform::SignalAbortHandle(rawHandle_);
  }
  {
    AutoLock socketLock(socketLock_);
    if (socket_) socket_->Close();
  }
  // The qualified call always runs NetSocket's own Close.
  NetSocket::Close();
}

// Applies only to a socket that is open now; unlike SetWriteStallLimit, the limit is not stored
// for later sockets.
void NetSocket::BoundWrites(std::chrono::milliseconds limit) {
  AutoLock lock(socketLock_);
  if (socket_ && socket_->IsOpen()) socket_->SetWriteStallLimit(static_cast<int>(limit.count()));
}

void NetSocket::SetWriteStallLimit(int milliseconds) {
  AutoLock lock(socketLock_);
  writeStallLimitMs_ = milliseconds;
  // Non-positive values are stored but not applied; Connect and Open also apply only positive
  // stored values.
  if (socket_ && milliseconds > 0) socket_->SetWriteStallLimit(milliseconds);
}

void NetSocket::OnFlushFailed() {
  AutoLock lock(socketLock_);
  if (socket_) socket_->Close();
}

int NetSocket::IsOpen() const {
  AutoLock lock(socketLock_);
  return socket_ != nullptr && socket_->IsOpen() ? 1 : 0;
}

// The archives are aborted and dropped first so nothing still reads or writes the file. The file
// is then reset before the socket it wraps.
void NetSocket::Close() {
  NetTransport::Close();
  {
    AutoLock lock(fileLock_);
    file_.reset();
  }
  AutoLock lock(socketLock_);
  socket_.reset();
}

void NetSocket::OnError(int code) {
  Disconnect(0);
  QivLog::GetProcessLogger()->LogDebug("NetTransport::OnError type=%d", code);
}

void NetSocket::RememberTransportId() {
  std::string address;
  std::uint32_t port = 0;
  socket_->GetPeerName(address, port);
  std::lock_guard<std::mutex> guard(transportIdLock_);
  // The id is the peer's port alone as decimal text; for example, port 5000 gives "5000".
  transportId_ = std::to_string(port);
}

std::string NetSocket::GetTransportId() const {
  std::lock_guard<std::mutex> guard(transportIdLock_);
  return transportId_;
}

int NetSocket::GetLocalName(std::string& text, std::uint32_t& port) const {
  return SocketName(&qivmisc::Socket::GetLocalName, text, port);
}

int NetSocket::GetPeerName(std::string& text, std::uint32_t& port) const {
  return SocketName(&qivmisc::Socket::GetPeerName, text, port);
}

// With no socket, both outputs are cleared and 0 is returned; otherwise the chosen Socket member
// fills them while socketLock_ is held.
int NetSocket::SocketName(NameGetter getter, std::string& text, std::uint32_t& port) const {
  AutoLock lock(socketLock_);
  if (!socket_) {
    text.clear();
    port = 0;
    return 0;
  }
  return (socket_.get()->*getter)(text, port);
}
