#include <platform/debug_output.h>

#include <platform/process_fork.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "abstract_address.h"
#include "debug_output_datagram.h"
#include "object_names.h"

namespace platform {
namespace {

// Longest text sent as one datagram; longer texts are cut so that the send never fails for size.
constexpr std::size_t kMaxDatagram = 16 * 1024;

// Kept for the life of the process: the destructor leaves the value alone, since threads may write debugger
// output during process exit, after static objects were destroyed.
template <typename T>
union Lasting {
  constexpr Lasting() : value() {}
  ~Lasting() {}
  T value;
};

struct CaptureSlot {
  std::mutex mutex;
  std::function<void(const std::string&)>* capture = nullptr;
};

// The process's sending end: one datagram socket, written without ever waiting. Sends are serialised so
// that texts leave in the order of their numbers; the lock is held for one non-blocking send only.
struct SenderState {
  std::mutex mutex;
  int fd = -1;  // made at the first send, again at a later one when the system refused it
  std::uint64_t sequence = 0;
  // Texts dropped for a full viewer queue: in all, and since the viewer last took a datagram.
  std::uint64_t lost = 0;
  bool untold = false;
  bool notifierRunning = false;
};

// Both states are complete before the program runs (constant initialisation: no construction at the first
// call), so a fork during another thread's first text never leaves the child waiting for a construction
// that no thread of the child will finish.
constinit Lasting<CaptureSlot> g_capture;
constinit Lasting<SenderState> g_sender;

CaptureSlot& Capture() {
  return g_capture.value;
}

SenderState& Sender() {
  return g_sender.value;
}

// Sends without waiting; the send's errno stays for the caller.
bool SendDatagram(const SenderState& sender, const std::string& datagram) {
  sockaddr_un address;
  const socklen_t addressLength = detail::AbstractSocketAddress(DebugOutputSocketName(), address);
  ssize_t sent = -1;
  while ((sent = ::sendto(sender.fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                          reinterpret_cast<const sockaddr*>(&address), addressLength)) < 0 &&
         errno == EINTR) {
  }
  return sent >= 0;
}

bool QueueFull(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// A forked child has only the thread that forked: a lock another thread of the parent held at the fork
// would never be released there, so both locks start afresh, and no notifier thread runs.
void ResetInForkedChild() {
  new (&Capture().mutex) std::mutex;
  SenderState& sender = Sender();
  new (&sender.mutex) std::mutex;
  sender.notifierRunning = false;
}

// Registered when the library is loaded, before any thread can write or fork.
[[maybe_unused]] const bool g_forkHandled = RunInForkedChild(&ResetInForkedChild);

// Tells the viewer of a loss once its queue takes a datagram again: tries every few milliseconds until the
// notice goes through, a text went through meanwhile (its number tells the viewer), or the viewer is gone.
void NotifyLoss() {
  SenderState& sender = Sender();
  std::chrono::milliseconds pause{5};
  for (;;) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{100});
    std::lock_guard<std::mutex> lock(sender.mutex);
    if (sender.untold &&
        (SendDatagram(sender, detail::EncodeDebugLossNotice(sender.sequence)) || !QueueFull(errno)))
      sender.untold = false;
    if (!sender.untold) {
      sender.notifierRunning = false;
      return;
    }
  }
}

bool MirrorToStderr() {
  const char* mirror = std::getenv("VANTOREL_DEBUG_STDERR");
  return mirror != nullptr && std::strcmp(mirror, "1") == 0;
}

void SendToViewer(const char* text, std::size_t length) {
  SenderState& sender = Sender();
  std::lock_guard<std::mutex> lock(sender.mutex);
  if (sender.fd < 0) sender.fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender.fd < 0) return;
  // Every text gets its number, also one nobody receives: a gap between two received numbers is texts lost.
  // Without a viewer the send fails at once (ECONNREFUSED); with a full viewer queue too (EAGAIN): the text
  // is dropped and counted.
  if (SendDatagram(sender, detail::EncodeDebugDatagram(std::string_view(text, length), ++sender.sequence,
                                                       kMaxDatagram))) {
    sender.untold = false;
    return;
  }
  if (!QueueFull(errno)) return;
  ++sender.lost;
  sender.untold = true;
  if (sender.notifierRunning) return;
  try {
    std::thread(&NotifyLoss).detach();
    sender.notifierRunning = true;
  } catch (const std::system_error&) {
    // No thread now: the next text that goes through tells the loss by its number.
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
  auto* replacement = capture ? new std::function<void(const std::string&)>(std::move(capture)) : nullptr;
  CaptureSlot& slot = Capture();
  std::function<void(const std::string&)>* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    previous = slot.capture;
    slot.capture = replacement;
  }
  delete previous;
}

std::uint64_t DebugOutputLostCount() {
  SenderState& sender = Sender();
  std::lock_guard<std::mutex> lock(sender.mutex);
  return sender.lost;
}

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  {
    CaptureSlot& slot = Capture();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.capture != nullptr) (*slot.capture)(std::string(text, length));
  }
  if (MirrorToStderr()) WriteAllToStderr(text, length);
  SendToViewer(text, length);
}

}  // namespace platform
