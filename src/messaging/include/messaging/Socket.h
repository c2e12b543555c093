#pragma once
// qivmisc::Socket: one TCP socket of the object channel, with the system's fixed options, one-second
// readiness checks and a close that another thread may call while this one reads, writes, connects or
// accepts. Close shuts the socket down and wakes every wait at once; the descriptor itself is freed only by
// the destructor, so a thread still inside a call never meets a descriptor number the system handed out
// again.
//
// The object takes no lock: its owner serialises everything but Close.
#include <atomic>
#include <cstdint>
#include <string>

#include <platform/tcp_socket.h>
#include <boost/signals2/signal.hpp>

namespace qivmisc {

using SOCKET = platform::SOCKET;
inline constexpr SOCKET INVALID_SOCKET = platform::INVALID_SOCKET;

class Socket {
 public:
  static constexpr int kDefaultBufferSize = 32766;
  static constexpr int kDefaultConnectTimeoutMs = 5000;
  static constexpr int kSendTimeoutMs = 30000;
  // Connections the system completes before the server takes them. A full queue does not refuse a client
  // here: its handshake may complete on its side while the server drops it, and what it sends is lost.
  // So the queue holds a burst of every connection a server allows (the system lowers it to its own limit).
  static constexpr int kListenBacklog = 4096;
  static constexpr int kReadinessCheckMs = 1000;
  static constexpr std::size_t kNameRoom = 64;

  // Fired with the abort handle of every socket this object creates, before the socket is used: a holder
  // of that handle can end a connect in progress from another thread (platform::SignalAbortHandle).
  boost::signals2::signal<void(int)> created;

  // Takes `handle` (INVALID_SOCKET for a socket still to be created) and reads the buffer sizes and the
  // connect time-out from the registry.
  explicit Socket(SOCKET handle = INVALID_SOCKET);
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // As the constructor on an object without a handle; whether the handle is valid.
  int Init(SOCKET handle);

  // 1 once connected within the connect time-out. A port outside 1..65535 is refused (errno EINVAL).
  virtual int Connect(const std::string& host, int port, int family = platform::AF_INET_FAMILY);
  // Binds to every local address and listens: 1 on success. A port outside 1..65535 is refused (errno
  // EINVAL): port 0 would listen on a port the system picks, which no slave can know.
  virtual int Listen(int port, int family = platform::AF_INET_FAMILY);
  // Waits for a connection: the accepted socket (not kept by this object), or INVALID_SOCKET with errno
  // (ECANCELED after Close).
  virtual SOCKET Accept();
  // As Accept, but waits at most `timeoutMs`: INVALID_SOCKET with errno EAGAIN when no connection came.
  SOCKET Accept(int timeoutMs);
  // 1 when an open socket was closed, else 0. Safe from any thread.
  virtual int Close();
  // Bytes read; 0 when the peer closed; -1 on failure or once the socket was closed.
  virtual int Read(void* buffer, int size);
  // `length` when all went out, 0 when a send accepted nothing, -1 on failure or once closed. A send never
  // blocks beyond the readiness checks: a peer that takes no byte for the write stall limit fails the write
  // (-1, errno ETIMEDOUT).
  virtual int Write(const void* data, int length);
  // The write stall limit in milliseconds (kSendTimeoutMs until set); any thread may change it.
  void SetWriteStallLimit(int milliseconds) { writeStallLimitMs_.store(milliseconds); }
  int GetWriteStallLimit() const { return writeStallLimitMs_.load(); }

  // The host-name address (not the socket's own) and the socket's local port; 0 without an open socket.
  int GetLocalName(std::string& text, std::uint32_t& port) const;
  // The peer's dotted address and port; 0 without an open socket.
  int GetPeerName(std::string& text, std::uint32_t& port) const;
  int WaitReadable() const;
  int WaitWritable() const;
  int SetOption(platform::SocketOption option, int value);

  SOCKET GetHandle() const { return handle_.load(); }
  bool IsOpen() const { return handle_.load() != INVALID_SOCKET && !closed_.load(); }
  int GetReceiveBufferSize() const { return receiveBufferSize_; }
  int GetSendBufferSize() const { return sendBufferSize_; }

 private:
  void ReadSettings();
  bool Create(int family);
  // The buffer sizes read from the registry and the debug option, on a connecting or an accepted socket.
  void SetBufferOptions(SOCKET handle) const;

  std::atomic<SOCKET> handle_{INVALID_SOCKET};
  std::atomic<bool> closed_{false};
  const int abortHandle_;
  int receiveBufferSize_ = kDefaultBufferSize;
  int sendBufferSize_ = kDefaultBufferSize;
  int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
  std::atomic<int> writeStallLimitMs_{kSendTimeoutMs};
};

// The host name; "" when it cannot be read.
std::string GetHostName();
// The first IPv4 address of the host name, dotted; "" when there is none.
std::string GetHostAddress();

// Sockets need no start-up on this system: both answer 1.
int SocketStartup();
int SocketCleanup();
// Shuts down and closes a raw socket handle when it is valid.
void CloseSocketHandle(SOCKET handle);
// The system's text for the error number `code` into `buffer` (room for `size` bytes, the terminating zero
// included): the length of the text, or 0 (and an empty buffer when it has room) when the system knows no
// such number or the text does not fit.
int FormatSystemMessage(int code, char* buffer, int size);

}  // namespace qivmisc
