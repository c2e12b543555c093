// Time from a report entering a simulated board to the call of the client's handler, through the pull
// thread (non-blocking reads, 10 ms sleep when idle) and the board's worker. Reported per report with
// the 50th and 99th percentiles. A single report on an idle board waits for the end of the reading
// thread's idle sleep (at most about 10 ms); the reports of a burst are read back to back.
#include <benchmark/benchmark.h>
#include <dravo/dravo.h>
#include <hidsim/simulator.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "percentiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using relio::bench::ReportPercentiles;

class TimingHandler : public Dravo::IDigitalInputHandler {
 public:
  virtual ~TimingHandler() = default;
  void DigitalInputStateChanged(Dravo::DigitalState_t, Dravo::sDateTime) override {
    lastCall.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    calls.fetch_add(1, std::memory_order_release);
  }
  std::atomic<Clock::rep> lastCall{0};
  std::atomic<uint64_t> calls{0};
};

// One simulated board opened through the SDK with input 0 bound to a TimingHandler.
class OpenBoard {
 public:
  OpenBoard() {
    hidsim::Simulator::Instance().Reset();
    board = &hidsim::Simulator::Instance().AddBoard(4, L"BENCH-1");
    sdk = createDravo(nullptr);
    device = sdk->createDevice("TMSL", "RELIO-A1", 0x0100, "BENCH-1");
    device->CreateDigitalInput(0)->SetupDigitalInput(&handler);
  }
  ~OpenBoard() {
    device->destroy();
    sdk->destroy();
  }
  void WaitForCalls(uint64_t count) const {
    while (handler.calls.load(std::memory_order_acquire) < count) {
      std::this_thread::yield();
    }
  }

  hidsim::Board* board;
  Dravo::IDravo* sdk;
  Dravo::IDevice* device;
  TimingHandler handler;
};

std::vector<uint8_t> InputEvent(uint32_t sequence) {
  return hidsim::ChannelEvent(3, 0, static_cast<uint8_t>(sequence & 1), {sequence, 0});
}

void BM_ReportToHandler(benchmark::State& state) {
  OpenBoard open;
  std::vector<double> latencies;
  uint32_t sequence = 0;
  for (auto _ : state) {
    // Reports arrive at any point of the reading thread's idle sleep: spread them over it.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds((sequence * 3779u) % 11000u));
    state.ResumeTiming();
    const Clock::time_point entered = Clock::now();
    open.board->InjectRawReport(InputEvent(sequence++));
    open.WaitForCalls(sequence);
    const Clock::time_point called{Clock::duration(open.handler.lastCall.load(std::memory_order_relaxed))};
    const double seconds = std::chrono::duration<double>(called - entered).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1e6);
  }
  ReportPercentiles(state, latencies);
}
BENCHMARK(BM_ReportToHandler)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_BurstToHandler(benchmark::State& state) {
  const auto burst = static_cast<uint32_t>(state.range(0));
  OpenBoard open;
  std::vector<double> perReport;
  uint32_t sequence = 0;
  for (auto _ : state) {
    const Clock::time_point entered = Clock::now();
    for (uint32_t i = 0; i < burst; ++i) {
      open.board->InjectRawReport(InputEvent(sequence++));
    }
    open.WaitForCalls(sequence);
    const Clock::time_point called{Clock::duration(open.handler.lastCall.load(std::memory_order_relaxed))};
    const double seconds = std::chrono::duration<double>(called - entered).count();
    state.SetIterationTime(seconds);
    perReport.push_back(seconds * 1e6 / burst);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * burst);
  ReportPercentiles(state, perReport);
}
BENCHMARK(BM_BurstToHandler)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace
