// What a logging call's debugger output costs its caller with no viewer, a stopped viewer (bound, never
// reading) and a slow one (reading 200 texts a second), beside the sending it replaced in the same run: a
// send that waited up to one second for room in the viewer's queue, under one process-wide lock, and did
// not wait again until a text went through. Each run also reports the 50th and 99th percentiles and the
// longest single call.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/debug_output.h>

#include "percentiles.h"
#include "test_env.h"

namespace {

enum class ViewerKind { none, stopped, slow };

sockaddr_un ViewerAddress(socklen_t& length) {
  const std::string name = platform::DebugOutputSocketName();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// A viewer on the debugger output socket, for as long as it lives.
class Viewer {
 public:
  explicit Viewer(ViewerKind kind) {
    if (kind == ViewerKind::none) return;
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = ViewerAddress(length);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    timeval timeout{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (kind == ViewerKind::slow) {
      reader_ = std::thread([this] {
        std::vector<char> buffer(65536);
        while (!stop_.load()) {
          if (::recv(fd_, buffer.data(), buffer.size(), 0) >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
  }
  ~Viewer() {
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok(ViewerKind kind) const { return kind == ViewerKind::none || fd_ >= 0; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// The sending it replaced: a blocking send whose time-out bounds the wait for room, under one lock; after a
// time-out texts do not wait until one goes through.
class WaitingSender {
 public:
  WaitingSender() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval timeout{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
  ~WaitingSender() { ::close(fd_); }
  void Send(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string datagram(text);
    datagram.push_back('\0');
    ++sequence_;
    for (int i = 0; i < 8; ++i) datagram.push_back(static_cast<char>((sequence_ >> (8 * i)) & 0xFF));
    socklen_t length = 0;
    const sockaddr_un address = ViewerAddress(length);
    const ssize_t sent =
        ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL | (stalled_ ? MSG_DONTWAIT : 0),
                 reinterpret_cast<const sockaddr*>(&address), length);
    if (sent >= 0) {
      stalled_ = false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      stalled_ = true;
    }
  }

 private:
  std::mutex mutex_;
  int fd_ = -1;
  std::uint64_t sequence_ = 0;
  bool stalled_ = false;
};

const char* const kLine =
    "[CPU=0003][PID=00012345]:[NORMAL]:[TID=00012346]:[NORMAL] [14-12-26 03:40:00.123] SL: message "
    "delivered\n";

template <bool waitingAsBefore>
void BM_DebugOutput(benchmark::State& state) {
  static const bool isolated = (relio::test::InitIsolatedEnvironment(), true);  // a socket name of its own
  (void)isolated;
  const auto kind = static_cast<ViewerKind>(state.range(0));
  Viewer viewer(kind);
  if (!viewer.ok(kind)) {
    state.SkipWithError("cannot bind the viewer socket");
    return;
  }
  WaitingSender before;
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (waitingAsBefore) {
      before.Send(kLine);
    } else {
      platform::OutputDebugStringA(kLine);
    }
    microseconds.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  relio::bench::ReportPercentiles(state, microseconds);
}

void Viewers(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("viewer");
  for (ViewerKind kind : {ViewerKind::none, ViewerKind::stopped, ViewerKind::slow})
    benchmark->Arg(static_cast<int>(kind));
  benchmark->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_DebugOutput, false)->Apply(Viewers);
BENCHMARK_TEMPLATE(BM_DebugOutput, true)->Apply(Viewers)->MinTime(2.0);

}  // namespace
