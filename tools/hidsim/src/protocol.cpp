/*
 * Defines the simulated board's report layout: a report id byte, a command or event code, then
 * little-endian fields, with every byte after the fields zero. CheckOutputReport validates host
 * output reports against a per-command width table and EncodeCommand builds reports from the same
 * table, so both agree on the layout. Sensor codes come in blocks of four starting at
 * kFirstSensorSetup: setup, state event, one single-field command, value event. Event builders
 * produce padded input reports, and the hex helpers convert reports to and from spaced text.
 */
#include "hidsim/protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace hidsim {
namespace {

// The order must follow the SensorKind values, since SensorIndex casts directly and
// ParseSensorName casts the index back.
constexpr std::array<const char*, kSensorKinds> kSensorNames = {"dust", "humidity", "temperature", "internal",
                                                                "external"};

int SensorIndex(SensorKind kind) {
  return static_cast<int>(kind);
}

// The widths of a command's fields in report order; nullopt for a code the board does not know.
std::optional<std::vector<std::size_t>> FieldWidths(std::uint8_t code, bool long_watchdog) {
  // long_watchdog switches the watchdog setup between one 4-byte field and fields of 4, 4 and 1
  // bytes.
  switch (code) {
    case command::kSetClock:
      return std::vector<std::size_t>{4};
    case command::kSetupInput:
    case command::kSetupOutput:
      return std::vector<std::size_t>{1};
    case command::kSetState:
      return std::vector<std::size_t>{1, 1};
    case command::kSetupWatchdog:
      return long_watchdog ? std::vector<std::size_t>{4, 4, 1} : std::vector<std::size_t>{4};
    case command::kRestartWatchdog:
      return std::vector<std::size_t>{};
    default:
      break;
  }
  // Sensor i's setup code is kFirstSensorSetup + 4*i with one or two 4-byte fields; that code + 2
  // takes one 4-byte field.
  for (int i = 0; i < kSensorKinds; ++i) {
    const auto kind = static_cast<SensorKind>(i);
    if (code == SensorSetupCode(kind)) {
      return std::vector<std::size_t>(static_cast<std::size_t>(SensorStateFieldCount(kind)), 4);
    }
    if (code == SensorSetupCode(kind) + 2) {
      return std::vector<std::size_t>{4};
    }
  }
  return std::nullopt;
}

// Builds the value from the highest byte down: bytes 34 12 at width 2 give 0x1234. A width above 4
// would shift bytes out of the 32-bit result.
std::uint32_t ReadLittleEndian(const std::uint8_t* data, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i > 0; --i) {
    value = (value << 8) | data[i - 1];
  }
  return value;
}

// Lowest byte first: 0x1234 at width 4 appends 34 12 00 00; bits above the width are dropped.
void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// Eight bytes: seconds, then second_field, four bytes each.
void AppendTimestamp(std::vector<std::uint8_t>& out, Timestamp time) {
  AppendLittleEndian(out, time.seconds, 4);
  AppendLittleEndian(out, time.second_field, 4);
}

std::string Number(std::size_t value) {
  return std::to_string(value);
}

std::string HexByte(std::uint8_t value) {
  // Five chars fit "0xAB" plus the terminator.
  char text[5];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

void CheckPadding(const std::uint8_t* data, std::size_t from, std::size_t length, std::uint8_t code,
                  bool long_watchdog, std::vector<std::string>& problems) {
  // Stops at the first non-zero byte, so padding yields at most one problem per report; the offset
  // is counted from the report's start.
  for (std::size_t offset = from; offset < length; ++offset) {
    if (data[offset] == 0) {
      continue;
    }
    std::string problem = "non-zero byte " + HexByte(data[offset]) + " at offset " + Number(offset) +
                          " after the fields of command " + Number(code);
    // Points out a short-watchdog board given the long form, whose extra fields then show up as
    // non-zero padding.
    if (code == command::kSetupWatchdog && !long_watchdog) {
      problem += " (this board takes the short watchdog form: reboot time-out only)";
    }
    problems.push_back(problem);
    return;
  }
}

}  // namespace

std::uint8_t SensorSetupCode(SensorKind kind) {
  return static_cast<std::uint8_t>(command::kFirstSensorSetup + 4 * SensorIndex(kind));
}

std::uint8_t SensorStateEvent(SensorKind kind) {
  return static_cast<std::uint8_t>(SensorSetupCode(kind) + 1);
}

std::uint8_t SensorValueEvent(SensorKind kind) {
  return static_cast<std::uint8_t>(SensorSetupCode(kind) + 3);
}

// Dust and humidity take one state field, the other kinds two.
int SensorStateFieldCount(SensorKind kind) {
  return kind == SensorKind::Dust || kind == SensorKind::Humidity ? 1 : 2;
}

std::string SensorName(SensorKind kind) {
  return kSensorNames[static_cast<std::size_t>(SensorIndex(kind))];
}

std::optional<SensorKind> ParseSensorName(const std::string& name) {
  for (int i = 0; i < kSensorKinds; ++i) {
    if (name == kSensorNames[static_cast<std::size_t>(i)]) {
      return static_cast<SensorKind>(i);
    }
  }
  return std::nullopt;
}

// Problems accumulate and the command is set only when none were found. A wrong length is recorded
// but checking goes on, so a 3-byte SetClock report gives both the length problem and "cut short:
// its fields need 6 bytes, the report has 3".
CheckedReport CheckOutputReport(const std::uint8_t* data, std::size_t length, bool long_watchdog) {
  CheckedReport result;
  auto& problems = result.problems;
  if (length != kReportSize) {
    problems.push_back("length " + Number(length) + ", expected " + Number(kReportSize));
  }
  if (length < 1) {
    return result;
  }
  if (data[0] != kOutputReportId) {
    problems.push_back("report id " + Number(data[0]) + ", expected " + Number(kOutputReportId));
  }
  if (length < 2) {
    problems.push_back("no command code");
    return result;
  }
  const std::uint8_t code = data[1];
  const auto widths = FieldWidths(code, long_watchdog);
  if (!widths) {
    problems.push_back("unknown command code " + Number(code));
    return result;
  }
  Command command{code, {}};
  std::size_t offset = 2;
  for (std::size_t width : *widths) {
    if (offset + width > length) {
      problems.push_back("command " + Number(code) + " cut short: its fields need " + Number(offset + width) +
                         " bytes, the report has " + Number(length));
      return result;
    }
    command.fields.push_back(ReadLittleEndian(data + offset, width));
    offset += width;
  }
  // fields[1] exists because SetState's widths are {1, 1} and the loop has filled both.
  if (code == command::kSetState && command.fields[1] > 1) {
    problems.push_back("output state " + Number(command.fields[1]) + ", expected 0 or 1");
  }
  CheckPadding(data, offset, length, code, long_watchdog, problems);
  if (problems.empty()) {
    result.command = std::move(command);
  }
  return result;
}

std::vector<std::uint8_t> EncodeCommand(const Command& command, bool long_watchdog) {
  std::vector<std::uint8_t> report{kOutputReportId, command.code};
  // An unknown code gives no widths, so the report is the id, the code and zeros; surplus fields
  // are dropped and missing ones stay zero.
  const auto widths = FieldWidths(command.code, long_watchdog).value_or(std::vector<std::size_t>{});
  for (std::size_t i = 0; i < widths.size() && i < command.fields.size(); ++i) {
    AppendLittleEndian(report, command.fields[i], widths[i]);
  }
  report.resize(kReportSize, 0);
  return report;
}

std::vector<std::uint8_t> ChannelEvent(std::uint8_t code, std::uint8_t id, std::uint8_t state,
                                       Timestamp time) {
  std::vector<std::uint8_t> event{code, id, state};
  AppendTimestamp(event, time);
  return PadEvent(event);
}

std::vector<std::uint8_t> StateEvent(std::uint8_t code, std::uint8_t state, Timestamp time) {
  std::vector<std::uint8_t> event{code, state};
  AppendTimestamp(event, time);
  return PadEvent(event);
}

std::vector<std::uint8_t> ValueEvent(std::uint8_t code, std::uint32_t value, Timestamp time) {
  std::vector<std::uint8_t> event{code};
  AppendLittleEndian(event, value, 4);
  AppendTimestamp(event, time);
  return PadEvent(event);
}

std::vector<std::uint8_t> PadEvent(const std::vector<std::uint8_t>& event) {
  // At least kReportSize bytes, longer only if the event plus the id byte would not fit; a
  // ValueEvent is 1 + 4 + 8 bytes, 14 with the id.
  std::vector<std::uint8_t> report(std::max(kReportSize, event.size() + 1), 0);
  report[0] = kInputReportId;
  std::copy(event.begin(), event.end(), report.begin() + 1);
  return report;
}

// Upper-case and space-separated: {0x0A, 0xFF} gives "0A FF"; an empty input gives an empty
// string.
std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) {
      text.push_back(' ');
    }
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// Whitespace is skipped anywhere, even inside a byte, so "0 A" parses as 0x0A. Any other non-hex
// character or an odd digit count gives nullopt; empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace hidsim
