/*
 * Receives debugger-output datagrams on an abstract Unix datagram socket. Open binds the socket
 * with credential passing on. The full Receive polls, reads one datagram, decodes its text, number
 * and notice flag, and takes the sender's pid from the attached credentials. The two shorter
 * Receive forms are built on it, and the middle one skips loss notices.
 */
#include <platform/debug_output_listener.h>

#include <platform/debug_output.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "abstract_address.h"
#include "debug_output_datagram.h"

namespace platform {
namespace {

// Larger than any datagram a sender writes.
constexpr std::size_t kReceiveBuffer = 64 * 1024;

}  // namespace

DebugOutputListener::~DebugOutputListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool DebugOutputListener::Open(const std::string& socketName) {
  const std::string name = socketName.empty() ? DebugOutputSocketName() : socketName;
  sockaddr_un address{};
  // Checked before the socket exists, so nothing needs closing on this failure.
  if (name.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t length = detail::AbstractSocketAddress(name, address);
  const int on = 1;
  // SO_PASSCRED makes the kernel attach the sender's ucred to each datagram, which the full
  // Receive reads for senderPid.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // errno is saved across close so the caller sees the setsockopt or bind failure.
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  // A previous socket is replaced only once the new one is bound; on any failure above the
  // listener keeps it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

bool DebugOutputListener::Receive(std::string& text, std::uint32_t& senderPid, int milliseconds) {
  std::uint64_t sequence = 0;
  return Receive(text, senderPid, sequence, milliseconds);
}

bool DebugOutputListener::Receive(std::string& text, std::uint32_t& senderPid, std::uint64_t& sequence,
                                  int milliseconds) {
  bool notice = false;
  // Each pass may wait the full timeout again, so a run of notices lengthens the total wait; a
  // skipped notice's text and sequence are overwritten by the next pass.
  while (Receive(text, senderPid, sequence, notice, milliseconds)) {
    if (!notice) return true;
  }
  return false;
}

bool DebugOutputListener::Receive(std::string& text, std::uint32_t& senderPid, std::uint64_t& sequence,
                                  bool& notice, int milliseconds) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  pollfd ready{fd_, POLLIN, 0};
  int polled = 0;
  // An interrupted poll restarts with the whole timeout.
  while ((polled = ::poll(&ready, 1, milliseconds)) < 0 && errno == EINTR) {
  }
  // A timeout returns false with errno EAGAIN; a poll error keeps poll's own errno.
  if (polled == 0) errno = EAGAIN;
  if (polled <= 0) return false;

  std::vector<char> buffer(kReceiveBuffer);
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t received = ::recvmsg(fd_, &message, 0);
  if (received < 0) return false;
  detail::DecodeDebugDatagram(std::string_view(buffer.data(), static_cast<std::size_t>(received)), text,
                              sequence, notice);
  // Stays 0 when no credentials message came with the datagram.
  senderPid = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      senderPid = static_cast<std::uint32_t>(credentials.pid);
    }
  }
  return true;
}

}  // namespace platform
