/*
 * Builds output reports from commands and decodes events from input reports. A command is a byte
 * buffer started with its code and extended field by field, and FrameOutputReport prefixes the
 * report id and pads the rest with zeros. On the way in, UnpackInputReport strips the report id.
 * ReadEvent then reads the event code and checks the bytes left against a least length chosen by
 * that code. Finally it reads that shape's fields and the two-part time stamp.
 */
#include "ReportProtocol.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace Dravo::protocol {

namespace {

enum class EventShape { Channel, State, Value };

struct EventKind {
  EventShape shape;
  // Bytes that must follow the event code. More than the fields take for channel and state events; the
  // board always sends full reports, so the check rejects only short reads.
  uint32_t leastLength;
};

std::optional<EventKind> KindOf(uint8_t code) {
  switch (code) {
    case EventInputState:
    case EventOutputState:
      // Channel and state bytes plus the 8-byte stamp use 10 of the 13 required.
      return EventKind{EventShape::Channel, 13};
    case EventWatchdogState:
    case EventDustState:
    case EventHumidityState:
    case EventTemperatureState:
    case EventInternalVoltageState:
    case EventExternalVoltageState:
      // One state byte plus the stamp use 9 of the 12 required.
      return EventKind{EventShape::State, 12};
    case EventDustValue:
    case EventHumidityValue:
    case EventTemperatureValue:
    case EventInternalVoltageValue:
    case EventExternalVoltageValue:
      // A uint32 value plus the stamp use exactly 12.
      return EventKind{EventShape::Value, 12};
    default:
      return std::nullopt;
  }
}

[[noreturn]] void ThrowUnknownCode(unsigned code) {
  std::ostringstream text;
  text << "Unknown ReportId [" << code << "]";
  throw std::runtime_error(text.str());
}

[[noreturn]] void ThrowSizeMismatch(unsigned code, uint32_t received, uint32_t expected) {
  std::ostringstream text;
  text << "Report [" << code << "] size mismatch. Received[" << received << "]. Expected[" << expected << "]";
  throw std::length_error(text.str());
}

}  // namespace

Command::Command(CommandCode code) : m_buffer(std::make_shared<bb::ByteBuffer>(ReportSize)) {
  // The code is always the first byte, before any field the caller appends.
  m_buffer->appendU8(code);
}

Command& Command::u8(uint8_t value) {
  m_buffer->appendU8(value);
  return *this;
}

Command& Command::u32(uint32_t value) {
  m_buffer->appendU32(value);
  return *this;
}

Report FrameOutputReport(const bb::ByteBuffer& command) {
  // One byte goes to the report id, so a command may be at most 31 bytes, filling report bytes 1
  // to 31.
  if (command.size() > ReportSize - 1) {
    throw std::length_error("command does not fit in one report");
  }
  // Value-initialised, so every byte after the command is zero.
  Report report{};
  report[0] = OutputReportId;
  std::copy_n(command.data(), command.size(), report.begin() + 1);
  return report;
}

std::shared_ptr<bb::ByteBuffer> UnpackInputReport(const uint8_t* bytes, uint32_t count) {
  // A count above 32 is clamped: 40 bytes read still yield at most 31 event bytes.
  count = std::min(count, ReportSize);
  // A one-byte read or a wrong report id yields an empty buffer, which ReadEvent rejects as
  // "Invalid report".
  if (count > 1 && bytes[0] == InputReportId) {
    return std::make_shared<bb::ByteBuffer>(bytes + 1, count - 1);
  }
  return std::make_shared<bb::ByteBuffer>(0);
}

Event ReadEvent(bb::ByteBuffer& buffer) {
  if (buffer.size() == 0) {
    throw std::runtime_error("Invalid report");
  }
  const uint8_t code = buffer.readU8();
  const std::optional<EventKind> kind = KindOf(code);
  if (!kind) {
    ThrowUnknownCode(code);
  }
  // The code was read from a non-empty buffer, so this does not wrap.
  const uint32_t following = buffer.remaining();
  if (following < kind->leastLength) {
    ThrowSizeMismatch(code, following, kind->leastLength);
  }
  // Fields not used by the event's shape stay zero.
  Event event{static_cast<EventCode>(code), 0, 0, 0, {0, 0}};
  switch (kind->shape) {
    case EventShape::Channel:
      event.channel = buffer.readU8();
      event.state = buffer.readU8();
      break;
    case EventShape::State:
      event.state = buffer.readU8();
      break;
    case EventShape::Value:
      event.value = buffer.readU32();
      break;
  }
  // Every shape ends with the same two uint32 stamp fields, read after the shape's own fields.
  event.time.seconds = buffer.readU32();
  event.time.extra = buffer.readU32();
  return event;
}

}  // namespace Dravo::protocol
