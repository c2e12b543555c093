// What idle connections cost: the processor time this process takes per second of wall time while 100
// connections are open and nothing is sent. Each connection is a server-side channel opened on an accepted
// loopback socket, read by a thread of its own as the server's readers do.
//
//   mode 0  the channels as built: their flushers sleep while nothing is buffered.
//   mode 1  baseline in the same run: beside the same channels, one thread per channel does what a flusher
//           that polls did, flushing the channel and waiting 10 ms, over and over.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include <platform/local_event.h>
#include <platform/tcp_socket.h>

#include "messaging/NetSocket.h"
#include "runtime/Debug.h"
#include "test_env.h"

namespace {

constexpr int kConnections = 100;
constexpr int kPollPeriodMs = 10;
constexpr auto kWindow = std::chrono::seconds(1);

void IsolateOnce() {
  static const bool isolated = (relio::test::InitIsolatedEnvironment(), true);
  (void)isolated;
}

class IdleConnections {
 public:
  IdleConnections() {
    listening_ = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
    platform::BindAndListen(listening_, htonl(INADDR_LOOPBACK), 0, kConnections);
    std::string address;
    std::uint16_t port = 0;
    platform::GetSocketName(listening_, address, port);
    for (int i = 0; i < kConnections; ++i) {
      const int client = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
      if (platform::ConnectBounded(client, htonl(INADDR_LOOPBACK), port, -1, 5000) != 0) {
        platform::CloseSocket(client);
        return;
      }
      clients_.push_back(client);
      auto channel = std::make_unique<NetSocket>();
      if (channel->Open(platform::AcceptConnection(listening_, -1)) == 0) return;
      NetSocket* reading = channel.get();
      readers_.emplace_back([reading] {
        while (reading->ReceivePending() != 0) {
        }
      });
      channels_.push_back(std::move(channel));
    }
    ok_ = true;
  }
  ~IdleConnections() {
    // The peers' ends end every reader.
    for (int client : clients_) platform::CloseSocket(client);
    for (auto& reader : readers_) reader.join();
    channels_.clear();
    platform::CloseSocket(listening_);
  }
  bool ok() const { return ok_; }
  const std::vector<std::unique_ptr<NetSocket>>& channels() const { return channels_; }

 private:
  int listening_ = -1;
  bool ok_ = false;
  std::vector<int> clients_;
  std::vector<std::unique_ptr<NetSocket>> channels_;
  std::vector<std::thread> readers_;
};

// The polling flushers of the baseline.
class PollingFlushers {
 public:
  explicit PollingFlushers(const std::vector<std::unique_ptr<NetSocket>>& channels) {
    for (const auto& channel : channels) {
      NetSocket* polled = channel.get();
      threads_.emplace_back([this, polled] {
        while (!stop_.load()) {
          polled->Flush();
          wake_.Wait(kPollPeriodMs);
        }
      });
    }
  }
  ~PollingFlushers() {
    stop_.store(true);
    wake_.Set();
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  platform::LocalEvent wake_{true, false};
  std::vector<std::thread> threads_;
};

void BM_IdleConnectionsProcessorTime(benchmark::State& state) {
  IsolateOnce();
  QivLog::GetProcessLogger()->SetLevel(0);
  IdleConnections connections;
  if (!connections.ok()) {
    state.SkipWithError("could not open the connections");
    return;
  }
  std::unique_ptr<PollingFlushers> polling;
  if (state.range(0) == 1) polling = std::make_unique<PollingFlushers>(connections.channels());
  // Let the connections' start settle before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double cpuSeconds = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    const std::clock_t cpuStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kWindow);
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    cpuSeconds += cpu;
    wallSeconds += wall;
    state.SetIterationTime(cpu);
  }
  state.counters["connections"] = kConnections;
  state.counters["cpu_percent_of_a_core"] = wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
  state.SetLabel(state.range(0) == 1 ? "baseline: 10 ms polling" : "sleeping flushers");
}
BENCHMARK(BM_IdleConnectionsProcessorTime)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
