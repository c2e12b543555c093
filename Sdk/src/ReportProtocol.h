#pragma once
// The wire format between the SDK and a board. Output reports are exactly 32 bytes: report id 1, the
// command code, the command's fields and zero padding. Input reports carry report id 2, an event code and
// the event's fields. Fields are unsigned little-endian; a time stamp is two uint32 values.
#include <dravo/dravo.h>

#include <array>
#include <cstdint>
#include <memory>

#include "ByteBuffer.h"

namespace Dravo::protocol {

constexpr uint32_t ReportSize = 32;
constexpr uint8_t OutputReportId = 1;
constexpr uint8_t InputReportId = 2;

enum CommandCode : uint8_t {
  CommandSetClock = 1,
  CommandSetupInput = 2,
  CommandSetupOutput = 4,
  CommandSetOutputState = 6,
  CommandSetupWatchdog = 7,
  CommandRestartWatchdog = 8,
  CommandDustState = 10,
  CommandDustValue = 12,
  CommandHumidityState = 14,
  CommandHumidityValue = 16,
  CommandTemperatureState = 18,
  CommandTemperatureValue = 20,
  CommandInternalVoltageState = 22,
  CommandInternalVoltageValue = 24,
  CommandExternalVoltageState = 26,
  CommandExternalVoltageValue = 28,
};

enum EventCode : uint8_t {
  EventInputState = 3,
  EventOutputState = 5,
  EventWatchdogState = 9,
  EventDustState = 11,
  EventDustValue = 13,
  EventHumidityState = 15,
  EventHumidityValue = 17,
  EventTemperatureState = 19,
  EventTemperatureValue = 21,
  EventInternalVoltageState = 23,
  EventInternalVoltageValue = 25,
  EventExternalVoltageState = 27,
  EventExternalVoltageValue = 29,
};

// A command under construction: its code followed by its fields, in a fresh byte buffer.
class Command {
 public:
  explicit Command(CommandCode code);
  Command& u8(uint8_t value);
  Command& u32(uint32_t value);
  const bb::ByteBuffer& bytes() const { return *m_buffer; }

 private:
  std::shared_ptr<bb::ByteBuffer> m_buffer;
};

using Report = std::array<uint8_t, ReportSize>;

// The output report of a command: report id 1, the command bytes, zeros to 32 bytes.
Report FrameOutputReport(const bb::ByteBuffer& command);

// The event buffer of `count` bytes read from a board: bytes 1 to count-1 when byte 0 is the input report
// id and there is more than one byte, else empty. `count` above the report size is taken as the size.
std::shared_ptr<bb::ByteBuffer> UnpackInputReport(const uint8_t* bytes, uint32_t count);

// One decoded event. `channel` is set for input and output events, `state` for every state event,
// `value` for the value events.
struct Event {
  EventCode code;
  uint8_t channel;
  uint8_t state;
  uint32_t value;
  sDateTime time;
};

// Reads one event from an event buffer. Throws std::runtime_error "Invalid report" for an empty buffer and
// "Unknown ReportId [code]" for a code not in the table, std::length_error "Report [code] size mismatch.
// Received[n]. Expected[least]" when fewer bytes than the least for that code follow it.
Event ReadEvent(bb::ByteBuffer& buffer);

}  // namespace Dravo::protocol
