#include <platform/message_loop.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// The loop that signals wake (one per process at a time) and the signals received and not yet served.
std::atomic<int> g_signalWakeFd{-1};
std::atomic<std::uint64_t> g_pendingSignals{0};

void RecordSignal(int signal) {
  const int savedErrno = errno;
  if (signal > 0 && signal < 64) g_pendingSignals.fetch_or(std::uint64_t{1} << signal);
  const int fd = g_signalWakeFd.load();
  if (fd >= 0) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
  }
  errno = savedErrno;
}

}  // namespace

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void IgnoreFileSizeLimit() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

bool IsSignalIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

MessageLoop::MessageLoop() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MessageLoop::~MessageLoop() {
  for (const auto& entry : signals_) ::signal(entry.first, SIG_DFL);
  // A signal handler that read the descriptor may still write to it: a loop that served signals keeps its
  // descriptor open until the process ends, so that write never reaches a reused descriptor.
  if (signals_.empty() && wakeFd_ >= 0) ::close(wakeFd_);
}

void MessageLoop::Wake() {
  const std::uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void MessageLoop::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    posted_.push_back(std::move(task));
  }
  Wake();
}

void MessageLoop::SetTimer(unsigned id, std::chrono::milliseconds period, std::function<void()> tick) {
  timers_[id] = Timer{period, std::chrono::steady_clock::now() + period, std::move(tick)};
}

void MessageLoop::KillTimer(unsigned id) {
  timers_.erase(id);
}

void MessageLoop::OnSignal(int signal, std::function<void()> handler) {
  signals_[signal] = std::move(handler);
  g_signalWakeFd.store(wakeFd_);
  struct sigaction action {};
  action.sa_handler = &RecordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

void MessageLoop::ReadLines(int fd, std::function<void(const std::string&)> onLine,
                            std::function<void()> onEnd, LineLimit limit) {
  inputFd_ = fd;
  onLine_ = std::move(onLine);
  onEnd_ = std::move(onEnd);
  inputLimit_ = std::move(limit);
  inputText_.clear();
  skippingLine_ = false;
}

void MessageLoop::WriteWhenReady(int fd, std::function<bool()> pending,
                                 std::function<std::string(std::size_t)> take, std::size_t piece) {
  outputFd_ = fd;
  outputPending_ = std::move(pending);
  outputTake_ = std::move(take);
  outputPiece_ = piece == 0 ? 1 : piece;
}

void MessageLoop::Quit(int code) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
    code_ = code;
  }
  Wake();
}

void MessageLoop::RunPosted() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> hold(lock_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks) task();
}

void MessageLoop::RunSignals() {
  const std::uint64_t pending = g_pendingSignals.exchange(0);
  for (const auto& [signal, handler] : signals_) {
    if ((pending & (std::uint64_t{1} << signal)) != 0) handler();
  }
}

void MessageLoop::RunDueTimers() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<unsigned> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.due <= now) due.push_back(id);
  }
  for (unsigned id : due) {
    auto found = timers_.find(id);
    if (found == timers_.end()) continue;  // killed by an earlier tick
    auto tick = found->second.tick;
    tick();
    found = timers_.find(id);
    // The next tick is a period after this one ended: ticks that were missed meanwhile are not made up.
    if (found != timers_.end()) found->second.due = std::chrono::steady_clock::now() + found->second.period;
  }
}

void MessageLoop::ReadInput() {
  char buffer[4096];
  const ssize_t count = ::read(inputFd_, buffer, sizeof buffer);
  if (count <= 0) {
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    inputFd_ = -1;  // end of input
    // The last line needs no line feed of its own: the end of input ends it.
    if (!inputText_.empty() || skippingLine_) EndInputLine();
    if (onEnd_) onEnd_();
    return;
  }
  // Only the bytes just read are searched for a line feed, so a long line costs its length once.
  const char* at = buffer;
  const char* const end = buffer + count;
  while (at < end) {
    const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* const stop = newline != nullptr ? newline : end;
    if (!skippingLine_) {
      inputText_.append(at, static_cast<std::size_t>(stop - at));
      // Longer than the limit: dropped up to its end, so no part of it is ever taken for a line.
      if (inputText_.size() > inputLimit_.longest) {
        inputText_.clear();
        inputText_.shrink_to_fit();
        skippingLine_ = true;
      }
    }
    if (newline == nullptr) break;
    EndInputLine();
    at = newline + 1;
  }
}

void MessageLoop::EndInputLine() {
  if (skippingLine_) {
    skippingLine_ = false;
    if (inputLimit_.onTooLong) inputLimit_.onTooLong();
    return;
  }
  std::string line;
  line.swap(inputText_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  onLine_(line);
}

void MessageLoop::FlushOutput() {
  if (outputFd_ < 0) return;
  // The next piece only once the last one is written: the loop never holds more than one. A piece held
  // puts the output into the loop's poll, which wakes it when the output takes more.
  const auto takeNext = [this] {
    if (outputText_.empty() && outputPending_ && outputPending_()) outputText_ = outputTake_(outputPiece_);
  };
  takeNext();
  std::size_t written = 0;
  while (written < outputText_.size()) {
    pollfd ready{outputFd_, POLLOUT, 0};
    // An output in error or hung up is written all the same: the write's failure drops the piece, where
    // waiting for it to take text would wake the loop without end.
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) break;
    const std::size_t left = outputText_.size() - written;
    const ssize_t count = ::write(outputFd_, outputText_.data() + written, left < 4096 ? left : 4096);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) written = outputText_.size();  // a closed output takes nothing more
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  outputText_.erase(0, written);
  takeNext();
}

int MessageLoop::WaitMilliseconds(std::chrono::steady_clock::duration untilDue) {
  if (untilDue <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(untilDue).count();
  return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

int MessageLoop::Run() {
  // Signals received before the loop ran are served now.
  if (g_pendingSignals.load() != 0) Wake();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (quit_) return code_;
    }
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& entry : timers_) {
      const int wait = WaitMilliseconds(entry.second.due - now);
      if (timeout < 0 || wait < timeout) timeout = wait;
    }
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = pollfd{wakeFd_, POLLIN, 0};
    // The input polled this round; a task below may start reading another descriptor, whose readiness this
    // poll did not ask about.
    const int polledInput = inputFd_;
    const nfds_t inputIndex = count;
    if (polledInput >= 0) fds[count++] = pollfd{polledInput, POLLIN, 0};
    if (outputFd_ >= 0 && !outputText_.empty()) fds[count++] = pollfd{outputFd_, POLLOUT, 0};
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t value = 0;
      ssize_t ignored = ::read(wakeFd_, &value, sizeof value);
      (void)ignored;
    }
    RunSignals();
    RunPosted();
    if (polledInput >= 0 && inputFd_ == polledInput && ready > 0 &&
        (fds[inputIndex].revents & (POLLIN | POLLHUP)) != 0) {
      ReadInput();
    }
    RunDueTimers();
    FlushOutput();
  }
}

}  // namespace platform
