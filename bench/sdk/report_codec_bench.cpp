// Cost of building an output report and of reading an input report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "ReportProtocol.h"

namespace {

using namespace Dravo::protocol;

void BM_EncodeWatchdogCommand(benchmark::State& state) {
  uint32_t reboot = 30000;
  for (auto _ : state) {
    Command command(CommandSetupWatchdog);
    command.u32(reboot++).u32(300000).u8(3);
    Report report = FrameOutputReport(command.bytes());
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_EncodeWatchdogCommand);

void BM_EncodeSetState(benchmark::State& state) {
  uint8_t id = 0;
  for (auto _ : state) {
    Command command(CommandSetOutputState);
    command.u8(id++ & 7).u8(1);
    Report report = FrameOutputReport(command.bytes());
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_EncodeSetState);

// Unpacks and decodes the input report that starts with `head`, as the pull thread and worker do.
void DecodeReport(benchmark::State& state, std::initializer_list<uint8_t> head) {
  Report read{};
  std::copy(head.begin(), head.end(), read.begin());
  for (auto _ : state) {
    auto buffer = UnpackInputReport(read.data(), ReportSize);
    Event event = ReadEvent(*buffer);
    benchmark::DoNotOptimize(event);
  }
}

void BM_DecodeInputEvent(benchmark::State& state) {
  DecodeReport(state, {InputReportId, EventInputState, 7, 1});
}
BENCHMARK(BM_DecodeInputEvent);

void BM_DecodeValueEvent(benchmark::State& state) {
  DecodeReport(state, {InputReportId, EventTemperatureValue, 0xD7});
}
BENCHMARK(BM_DecodeValueEvent);

}  // namespace
