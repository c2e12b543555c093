// Input reports as a board's reads hand them to the SDK's reading thread. The input is a sequence of reads,
// each a count as the HID read answered it (one byte, so also more than the buffer holds) and the 32 bytes
// of the thread's report buffer. Each read is unpacked as the thread does and decoded as its worker does:
// the event buffer holds exactly the report's bytes after its id, and a report decodes into a known event
// whose fields are the report's little-endian bytes, or is refused with the two errors the worker logs.
// Nothing may read outside the report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ReportProtocol.h"

namespace {

using namespace Dravo::protocol;

constexpr std::size_t kReadSize = 1 + ReportSize;

std::uint32_t U32At(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The fields that follow a known event code, and how many bytes must follow it; 0 for an unknown code.
std::uint32_t LeastLength(std::uint8_t code, bool& channel, bool& value) {
  channel = code == EventInputState || code == EventOutputState;
  value = code == EventDustValue || code == EventHumidityValue || code == EventTemperatureValue ||
          code == EventInternalVoltageValue || code == EventExternalVoltageValue;
  const bool state = code == EventWatchdogState || code == EventDustState || code == EventHumidityState ||
                     code == EventTemperatureState || code == EventInternalVoltageState ||
                     code == EventExternalVoltageState;
  return channel ? 13 : (value || state) ? 12 : 0;
}

void CheckRead(std::uint32_t count, const std::uint8_t (&report)[ReportSize]) {
  auto event = UnpackInputReport(report, count);
  const std::uint32_t taken = count < ReportSize ? count : ReportSize;
  const bool ours = taken > 1 && report[0] == InputReportId;
  if (event->size() != (ours ? taken - 1 : 0) ||
      (ours && std::memcmp(event->data(), report + 1, taken - 1) != 0)) {
    std::abort();
  }
  const std::uint32_t size = event->size();
  bool channel = false;
  bool value = false;
  const std::uint32_t least = size == 0 ? 0 : LeastLength(report[1], channel, value);
  Event decoded{};
  try {
    decoded = ReadEvent(*event);
  } catch (const std::length_error&) {
    if (least == 0 || size - 1 >= least) std::abort();  // only a known code with too few bytes
    return;
  } catch (const std::runtime_error&) {
    if (least != 0) std::abort();  // only an empty buffer or an unknown code
    return;
  }
  if (least == 0 || size - 1 < least || event->remaining() > size) std::abort();
  const std::uint8_t* fields = report + 2;
  if (decoded.code != report[1]) std::abort();
  if (channel && (decoded.channel != fields[0] || decoded.state != fields[1])) std::abort();
  if (value && decoded.value != U32At(fields)) std::abort();
  if (!channel && !value && decoded.state != fields[0]) std::abort();
  const std::uint8_t* time = fields + (channel ? 2 : value ? 4 : 1);
  if (decoded.time.seconds != U32At(time) || decoded.time.extra != U32At(time + 4)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at < size; at += kReadSize) {
    std::uint8_t report[ReportSize] = {};
    const std::size_t available = size - at - 1 < ReportSize ? size - at - 1 : ReportSize;
    if (size - at > 1) std::memcpy(report, data + at + 1, available);
    const std::uint32_t count = data[at];
    // A read of nothing is waited out by the thread and never unpacked.
    if (count != 0) CheckRead(count, report);
  }
  return 0;
}
