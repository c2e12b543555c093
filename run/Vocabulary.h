#pragma once
// The message vocabulary between the module and the runner for the nine board object types: object types,
// actions and parameter names exactly as they travel (compared case-sensitively), and the text forms of the
// values the runner writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Relio::Vocabulary {

// Object types.
inline constexpr const char* kRelio = "RELIO";
inline constexpr const char* kDigitalInput = "DIGITAL_INPUT";
inline constexpr const char* kDigitalOutput = "DIGITAL_OUTPUT";
inline constexpr const char* kWatchdog = "WATCHDOG";
inline constexpr const char* kDustSensor = "DUST_SENSOR";
inline constexpr const char* kTemperatureSensor = "TEMPERATURE_SENSOR";
inline constexpr const char* kHumiditySensor = "HUMIDITY_SENSOR";
inline constexpr const char* kInternalVoltage = "INTERNAL_VOLTAGE";
inline constexpr const char* kExternalVoltage = "EXTERNAL_VOLTAGE";

// Actions, module to runner.
inline constexpr const char* kCreate = "CREATE";
inline constexpr const char* kInit = "INIT";
inline constexpr const char* kEnableEx = "ENABLE_EX";
inline constexpr const char* kChange = "CHANGE";
inline constexpr const char* kDelete = "DELETE";
inline constexpr const char* kDisableEx = "DISABLE_EX";
inline constexpr const char* kDiscover = "DISCOVER";
inline constexpr const char* kOn = "ON";
inline constexpr const char* kOff = "OFF";
// Actions, runner to platform ("ON", "OFF" and "CHANGE" as above).
inline constexpr const char* kFound = "FOUND";
inline constexpr const char* kConnected = "CONNECTED";
inline constexpr const char* kDisconnected = "DISCONNECTED";
inline constexpr const char* kReboot = "REBOOT";
inline constexpr const char* kAlarm = "ALARM";

// Parameters.
inline constexpr const char* kParamSerial = "serial";
inline constexpr const char* kParamBrand = "brand";
inline constexpr const char* kParamModel = "model";
inline constexpr const char* kParamFirmware = "firmware";
inline constexpr const char* kParamParentId = "parent_id";
inline constexpr const char* kParamChan = "chan";
inline constexpr const char* kParamReboot = "reboot";
inline constexpr const char* kParamBoot = "boot";
inline constexpr const char* kParamRepeat = "repeat";
inline constexpr const char* kParamMinimum = "minimum";
inline constexpr const char* kParamMaximum = "maximum";
inline constexpr const char* kParamDeviation = "deviation";
inline constexpr const char* kParamValue = "value";

// "CREATE", "INIT", "ENABLE_EX" and "CHANGE": the object exists and is active.
bool IsCreateLike(std::string_view action);
// "DELETE" and "DISABLE_EX": forget the object.
bool IsRemoval(std::string_view action);

// A "chan" value as an unsigned 32-bit number (ParseUInt32: "0x" hexadecimal, a leading "0" octal, reading
// stops at the first character that does not fit, '-' negates modulo 2^32); none when no digit follows the
// leading blanks and sign ("", "abc", "-").
std::optional<std::uint32_t> ChannelNumber(std::string_view text);

// The action of a reported digital state: "ON" for 1, "OFF" for 0, "" for anything else.
const char* DigitalAction(int state);
// A board's release as "FOUND" gives it: unsigned decimal without leading zeros (0x0111 gives "273").
std::string FirmwareText(std::uint16_t release);
// A sensor value as "CHANGE" gives it: "%g" with '.' and an exponent of at least three digits.
std::string ValueText(double value);

}  // namespace Relio::Vocabulary
