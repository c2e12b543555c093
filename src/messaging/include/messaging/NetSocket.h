#pragma once
// NetSocket: the object channel of one TCP socket. Connects (abortable from another thread) or opens an
// accepted socket, gives the channel its stream file, and closes the socket before the channel so that a
// read blocked in it ends at once.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/FileSocket.h"
#include "messaging/NetTransport.h"
#include "messaging/Socket.h"
#include "runtime/CriticalSection.h"

class NetSocket : public NetTransport {
 public:
  // How long a close by this side waits to flush what is still buffered.
  static constexpr std::chrono::milliseconds kDefaultCloseFlushLimit{2000};

  explicit NetSocket(
      std::chrono::milliseconds sendGateLimit = qivmisc::RecursiveMutex::kDefaultTimedLockLimit,
      std::chrono::milliseconds closeFlushLimit = kDefaultCloseFlushLimit);
  ~NetSocket() override;

  // 1 when connected and attached. A channel disconnected before or during the call never connects.
  int Connect(const std::string& host, int port);
  // Takes an accepted socket: 1 when attached.
  int Open(qivmisc::SOCKET handle);
  // Adds `flags` to the closing flags and closes: with kClosingOwnSide what is buffered is first flushed
  // within the close-flush limit; without, a connect in progress is aborted and nothing is flushed.
  void Disconnect(int flags);
  int IsOpen() const;
  // How long a write may wait for a peer that takes nothing (the socket's default until set): the stream then
  // fails and the channel is lost. Applies to the socket opened or connected next and to the current one.
  void SetWriteStallLimit(int milliseconds);

  void Close() override;
  void SetFlagsAndClose(int flags) override { Disconnect(flags); }
  void OnError(int code) override;
  // The peer's port as decimal text.
  std::string GetTransportId() const override;
  int GetLocalName(std::string& text, std::uint32_t& port) const override;
  int GetPeerName(std::string& text, std::uint32_t& port) const override;

 protected:
  void BoundWrites(std::chrono::milliseconds limit) override;
  // A failed flush shuts the socket down: the reading side fails at once and reports the loss.
  void OnFlushFailed() override;

 private:
  // Remembers the peer's port once connected: the reading thread asks for it under the load lock, which
  // must not wait for the socket lock.
  void RememberTransportId();
  using NameGetter = int (qivmisc::Socket::*)(std::string&, std::uint32_t&) const;
  // One of the socket's two addresses through `getter`; empty text and port 0 once it is closed.
  int SocketName(NameGetter getter, std::string& text, std::uint32_t& port) const;

  const std::chrono::milliseconds closeFlushLimit_;
  mutable std::mutex transportIdLock_;
  std::string transportId_ = "0";
  qivmisc::CriticalSection handleLock_;
  int rawHandle_ = -1;         // abort handle of a connect in progress
  int writeStallLimitMs_ = 0;  // 0: the socket's default; under the socket lock
  bool disconnected_ = false;
  std::unique_ptr<qivmisc::Socket> socket_;
  std::unique_ptr<CFileSocket> file_;
  mutable qivmisc::CriticalSection socketLock_;
  qivmisc::CriticalSection fileLock_;
};
