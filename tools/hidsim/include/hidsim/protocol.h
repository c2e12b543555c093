#pragma once
// The report protocol between host and board, as the board sees it. Output reports (host to board) are 32
// bytes: report id 1, a command code, the command's fields without gaps, zero bytes to the end. Input reports
// (board to host) are report id 2, an event code and the event's fields, padded to 32 bytes. Fields are
// unsigned little-endian; a time stamp is two uint32 (seconds since 1970, second field).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hidsim {

constexpr std::size_t kReportSize = 32;
constexpr std::uint8_t kOutputReportId = 1;
constexpr std::uint8_t kInputReportId = 2;

namespace command {
constexpr std::uint8_t kSetClock = 1;
constexpr std::uint8_t kSetupInput = 2;
constexpr std::uint8_t kSetupOutput = 4;
constexpr std::uint8_t kSetState = 6;
constexpr std::uint8_t kSetupWatchdog = 7;
constexpr std::uint8_t kRestartWatchdog = 8;
// Sensor setups: state form n, value form n + 2, for n = 10 (dust), 14 (humidity), 18 (temperature),
// 22 (internal voltage), 26 (external voltage).
constexpr std::uint8_t kFirstSensorSetup = 10;
}  // namespace command

namespace event {
constexpr std::uint8_t kInputChanged = 3;
constexpr std::uint8_t kOutputChanged = 5;
constexpr std::uint8_t kWatchdog = 9;
// Sensor events: state n + 1, value n + 3 for the sensor's setup code n.
}  // namespace event

// The watchdog's state byte when its time-out elapsed and the board reboots.
constexpr std::uint8_t kWatchdogReboot = 2;

enum class SensorKind { Dust, Humidity, Temperature, InternalVoltage, ExternalVoltage };
constexpr int kSensorKinds = 5;

// The state-form setup code of a sensor (10, 14, 18, 22, 26); the value form is that + 2.
std::uint8_t SensorSetupCode(SensorKind kind);
std::uint8_t SensorStateEvent(SensorKind kind);
std::uint8_t SensorValueEvent(SensorKind kind);
// The number of uint32 thresholds of the sensor's state setup (1 for dust and humidity, 2 for the others).
int SensorStateFieldCount(SensorKind kind);
// "dust", "humidity", "temperature", "internal", "external".
std::string SensorName(SensorKind kind);
std::optional<SensorKind> ParseSensorName(const std::string& name);

struct Timestamp {
  std::uint32_t seconds = 0;
  std::uint32_t second_field = 0;
  bool operator==(const Timestamp&) const = default;
};

// A command decoded from an output report.
struct Command {
  std::uint8_t code = 0;
  std::vector<std::uint32_t> fields;  // each field widened to 32 bits, in report order
  bool operator==(const Command&) const = default;
};

// The result of checking one output report: the command when it is well formed, and every problem found.
struct CheckedReport {
  std::optional<Command> command;
  std::vector<std::string> problems;
};

// Checks an output report byte by byte: length 32, report id 1, a known command code, the field layout
// (an output state is 0 or 1), the watchdog form of the board (`long_watchdog`) and the zero padding.
CheckedReport CheckOutputReport(const std::uint8_t* data, std::size_t length, bool long_watchdog);

// The 32-byte output report of a command, as a correct host sends it (for tests and the control tool).
std::vector<std::uint8_t> EncodeCommand(const Command& command, bool long_watchdog);

// 32-byte input reports as the board sends them.
std::vector<std::uint8_t> ChannelEvent(std::uint8_t code, std::uint8_t id, std::uint8_t state,
                                       Timestamp time);
std::vector<std::uint8_t> StateEvent(std::uint8_t code, std::uint8_t state, Timestamp time);
std::vector<std::uint8_t> ValueEvent(std::uint8_t code, std::uint32_t value, Timestamp time);
// Report id 2, then `event`, then zero bytes to 32 (longer events are kept whole).
std::vector<std::uint8_t> PadEvent(const std::vector<std::uint8_t>& event);

std::string ToHex(const std::vector<std::uint8_t>& bytes);
// Parses hex text ("01 06 05 01", "01060501"); nullopt on anything else.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text);

}  // namespace hidsim
