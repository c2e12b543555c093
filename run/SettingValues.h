#pragma once
// The watchdog's and the sensors' settings as the runner reads them from the texts the panels store. Each
// text is checked whole, and a value that the board's field cannot hold as asked (negative, not a number,
// too large) is refused, never wrapped or cut into something else. An empty or missing setting counts as
// its type's default, the value the setup panel shows for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Msg;

namespace Relio::Settings {

// One setting read from its text: the value, or why it is refused.
template <class T>
struct Reading {
  std::optional<T> value;
  std::string refusal;  // empty when there is a value
};

// The board counts the watchdog's periods in milliseconds in 32 bits: at most 4294967 whole seconds.
inline constexpr std::uint32_t kMaxWatchdogSeconds = 4294967;
// The board's field of watchdog repeats is one byte.
inline constexpr unsigned kMaxWatchdogRepeats = 255;
// The board's minimum change of a sensor is an unsigned 32-bit number.
inline constexpr double kMaxMinimumChange = 4294967295.0;

// "reboot", "boot": a whole number of seconds, 0 to kMaxWatchdogSeconds; decimal digits with an optional
// '+', blanks around them allowed.
Reading<std::uint32_t> WatchdogSeconds(std::string_view text);
// "repeat": a whole number, 0 to kMaxWatchdogRepeats, written as for WatchdogSeconds.
Reading<std::uint8_t> WatchdogRepeats(std::string_view text);
// "maximum", "minimum": a finite decimal number (sign, digits, '.' or ',' as the decimal separator, an
// exponent), blanks around it allowed.
Reading<double> SensorLimit(std::string_view text);
// "deviation": a decimal number as for SensorLimit, not negative, of which deviation × scale truncated to a
// whole number (the minimum change the board is given) is at most kMaxMinimumChange.
Reading<double> SensorPrecision(std::string_view text, double scale);

// The text a setting of `type` counts as while it is empty or missing; null for a setting without one.
const char* DefaultText(std::string_view type, std::string_view param);

struct WatchdogSettings {
  std::uint32_t reboot;  // seconds
  std::uint32_t boot;    // seconds
  std::uint8_t repeat;
};

struct SensorSettings {
  double deviation;
  double maximum;
  double minimum;
};

// The settings a create-like "WATCHDOG" message asks for. None when a value is refused: each refused value
// is named in a warning with the object's id, and the caller keeps what the object had.
std::optional<WatchdogSettings> ReadWatchdogSettings(const Msg& msg);
// The same for a sensor's message, `scale` being the sensor's factor for the minimum change; a minimum that
// is not below the maximum is refused too (no value would lie between them to end an alarm).
std::optional<SensorSettings> ReadSensorSettings(const Msg& msg, double scale);

}  // namespace Relio::Settings
