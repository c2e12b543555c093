#pragma once
// TCP sockets: the operating-system calls under the socket wrapper of the messaging layer. Descriptors are
// created close-on-exec, sends never raise SIGPIPE, readiness is checked with poll (no descriptor limit),
// and every blocking wait also watches an abort handle, so another thread can end a connect, an accept or a
// read at once without closing (and so freeing for reuse) the descriptor the waiting thread still uses.
//
// Functions answer -1 (or false) with errno set on failure, as the system calls do.
#include <cstdint>
#include <string>

namespace platform {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int AF_INET_FAMILY = 2;  // the only family the system uses

// A new stream socket of `family`, close-on-exec.
SOCKET OpenStreamSocket(int family);
// Shuts both directions down (a blocked receive returns) without closing the descriptor.
void ShutdownSocket(SOCKET socket);
void CloseSocket(SOCKET socket);

// An abort handle: a descriptor that becomes readable, for good, once signalled.
int CreateAbortHandle();
void SignalAbortHandle(int handle);
void CloseAbortHandle(int handle);

// The IPv4 address of a dotted address (every form inet_aton takes) or of a host name; false with errno
// EINVAL when it cannot be resolved. `address` is in network byte order.
bool ResolveIPv4(const std::string& host, std::uint32_t& address);

// Connects within `timeoutMs` milliseconds. Answers 0 when connected; -1 with errno ETIMEDOUT when the time
// ran out, ECANCELED when the abort handle was signalled, or the connect's own error. The socket is left in
// blocking mode.
int ConnectBounded(SOCKET socket, std::uint32_t address, std::uint16_t port, int abortHandle, int timeoutMs);
// Binds to `address` (network order; 0 is every local address) and `port`, then listens.
int BindAndListen(SOCKET socket, std::uint32_t address, std::uint16_t port, int backlog);
// Waits for a connection (or the abort handle) and accepts it close-on-exec. -1 with errno ECANCELED when
// aborted, or the accept's own error (EINTR, ECONNABORTED, EMFILE, ...).
SOCKET AcceptConnection(SOCKET listening, int abortHandle);
// As AcceptConnection, but waits at most `timeoutMs`: -1 with errno EAGAIN when no connection came.
SOCKET AcceptConnectionWithin(SOCKET listening, int abortHandle, int timeoutMs);

enum class Readiness { read, write };
// One readiness check of at most `timeoutMs`: 1 ready (or aborted: the caller looks at its own state),
// 0 timed out, -1 failed. EINTR counts as a time-out.
int WaitReady(SOCKET socket, Readiness what, int timeoutMs, int abortHandle);
// recv and send (MSG_NOSIGNAL), EINTR retried. A send that the send time-out ended answers -1 (EAGAIN).
long ReceiveBytes(SOCKET socket, void* buffer, std::size_t size);
long SendBytes(SOCKET socket, const void* data, std::size_t size);
// A send that never waits: -1 with errno EAGAIN when the socket takes nothing now.
long SendBytesNow(SOCKET socket, const void* data, std::size_t size);

enum class SocketOption { receiveBuffer, sendBuffer, debug, keepAlive, reuseAddress };
int SetSocketOption(SOCKET socket, SocketOption option, int value);
int GetSocketOption(SOCKET socket, SocketOption option, int& value);
// Close returns at once and the queued bytes still go out (never a reset).
int SetDontLinger(SOCKET socket);
int SetSendTimeout(SOCKET socket, int milliseconds);

// The socket's own and its peer's dotted address and port.
bool GetSocketName(SOCKET socket, std::string& address, std::uint16_t& port);
bool GetPeerAddress(SOCKET socket, std::string& address, std::uint16_t& port);

// The computer's host name as the system gives it.
bool GetHostName(std::string& name);
// The first IPv4 address of the host name (of "localhost" when the name does not resolve), dotted.
bool GetHostAddress(std::string& address);

}  // namespace platform
