#include <platform/debug_output.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "abstract_address.h"
#include "debug_output_datagram.h"
#include "object_names.h"

namespace platform {
namespace {

// Longest text sent as one datagram; longer texts are cut so that the send never fails for size.
constexpr std::size_t kMaxDatagram = 16 * 1024;
// How long a text waits for room in a full viewer queue.
constexpr std::chrono::milliseconds kDefaultWait{1000};

struct CaptureSlot {
  std::mutex mutex;
  std::function<void(const std::string&)> capture;
};

// Built on first use and never destroyed: threads may write debugger output during process exit.
CaptureSlot& Capture() {
  static auto* slot = new CaptureSlot;
  return *slot;
}

// The process's sending end: one blocking datagram socket whose send time-out bounds the wait for room in
// the viewer's queue. Sends are serialised so that texts leave in the order of their numbers.
struct SenderState {
  std::mutex mutex;
  int fd = -1;
  std::uint64_t sequence = 0;
  // The last wait ran out: the viewer is not reading, so texts do not wait again until one goes through.
  bool stalled = false;
};

void ApplyWait(int fd, std::chrono::milliseconds wait) {
  const auto count = std::max<std::chrono::milliseconds::rep>(wait.count(), 1);
  timeval timeout{static_cast<time_t>(count / 1000), static_cast<suseconds_t>((count % 1000) * 1000)};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Built on first use and never destroyed, like the capture slot.
SenderState& Sender() {
  static SenderState* state = [] {
    auto* created = new SenderState;
    created->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (created->fd >= 0) ApplyWait(created->fd, kDefaultWait);
    return created;
  }();
  return *state;
}

bool MirrorToStderr() {
  const char* mirror = std::getenv("VANTOREL_DEBUG_STDERR");
  return mirror != nullptr && std::strcmp(mirror, "1") == 0;
}

void SendToViewer(const char* text, std::size_t length) {
  SenderState& sender = Sender();
  std::lock_guard<std::mutex> lock(sender.mutex);
  if (sender.fd < 0) return;
  // Every text gets its number, also one nobody receives: a gap between two received numbers is texts lost.
  const std::string datagram =
      detail::EncodeDebugDatagram(std::string_view(text, length), ++sender.sequence, kMaxDatagram);
  sockaddr_un address;
  const socklen_t addressLength = detail::AbstractSocketAddress(DebugOutputSocketName(), address);
  // Without a viewer the send fails at once (ECONNREFUSED). With a full viewer queue it waits up to the
  // socket's send time-out, then fails with EAGAIN and drops the text.
  const int flags = MSG_NOSIGNAL | (sender.stalled ? MSG_DONTWAIT : 0);
  ssize_t sent = -1;
  while ((sent = ::sendto(sender.fd, datagram.data(), datagram.size(), flags,
                          reinterpret_cast<const sockaddr*>(&address), addressLength)) < 0 &&
         errno == EINTR) {
  }
  if (sent >= 0) {
    sender.stalled = false;
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    sender.stalled = true;
  }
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

void SetDebugOutputWait(std::chrono::milliseconds wait) {
  SenderState& sender = Sender();
  std::lock_guard<std::mutex> lock(sender.mutex);
  if (sender.fd >= 0) ApplyWait(sender.fd, wait);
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
