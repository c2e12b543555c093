#include <platform/debug_output.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "abstract_address.h"
#include "object_names.h"

namespace platform {
namespace {

// Longest text sent as one datagram; longer texts are cut so that the send never fails for size.
constexpr std::size_t kMaxDatagram = 16 * 1024;

struct CaptureSlot {
  std::mutex mutex;
  std::function<void(const std::string&)> capture;
};

// Built on first use and never destroyed: threads may write debugger output during process exit.
CaptureSlot& Capture() {
  static auto* slot = new CaptureSlot;
  return *slot;
}

int SenderSocket() {
  static const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd;
}

bool MirrorToStderr() {
  const char* mirror = std::getenv("VANTOREL_DEBUG_STDERR");
  return mirror != nullptr && std::strcmp(mirror, "1") == 0;
}

void SendToViewer(const char* text, std::size_t length) {
  const int fd = SenderSocket();
  if (fd < 0) return;
  sockaddr_un address;
  const socklen_t addressLength = detail::AbstractSocketAddress(DebugOutputSocketName(), address);
  // Without a viewer the send fails (ECONNREFUSED); a full viewer queue fails with EAGAIN. Both drop the text.
  (void)::sendto(fd, text, std::min(length, kMaxDatagram), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), addressLength);
}

void WriteAllToStderr(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

std::string DebugOutputSocketName() {
  const char* configured = std::getenv("VANTOREL_DEBUG_SOCKET");
  if (configured != nullptr && *configured != '\0') return configured;
  return detail::ObjectPrefix() + "debug-output";
}

void SetDebugOutputCapture(std::function<void(const std::string&)> capture) {
  CaptureSlot& slot = Capture();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.capture = std::move(capture);
}

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  {
    CaptureSlot& slot = Capture();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.capture) slot.capture(std::string(text, length));
  }
  if (MirrorToStderr()) WriteAllToStderr(text, length);
  SendToViewer(text, length);
}

}  // namespace platform
