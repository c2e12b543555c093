// Cost of building an output report and of reading an input report.
#include <benchmark/benchmark.h>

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

void BM_DecodeInputEvent(benchmark::State& state) {
  Report read{};
  read[0] = InputReportId;
  read[1] = EventInputState;
  read[2] = 7;
  read[3] = 1;
  for (auto _ : state) {
    auto buffer = UnpackInputReport(read.data(), ReportSize);
    Event event = ReadEvent(*buffer);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_DecodeInputEvent);

void BM_DecodeValueEvent(benchmark::State& state) {
  Report read{};
  read[0] = InputReportId;
  read[1] = EventTemperatureValue;
  read[2] = 0xD7;
  for (auto _ : state) {
    auto buffer = UnpackInputReport(read.data(), ReportSize);
    Event event = ReadEvent(*buffer);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_DecodeValueEvent);

}  // namespace
