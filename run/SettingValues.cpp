/*
 * Parses setting texts into values for the board. Each reader returns either a value or the reason
 * it is refused. The message readers take each parameter's text and fall back to the type's
 * default when it is empty. They then run the reader and warn for each refused value. Every
 * parameter is read before the result is decided, so all refusals are logged. The settings are
 * returned only when all of them are accepted.
 */
#include "SettingValues.h"

#include <cmath>
#include <string>

#include "Vocabulary.h"
#include "messaging/Msg.h"
#include "messaging/NumberText.h"
#include "runtime/Debug.h"

namespace Relio::Settings {

namespace V = Relio::Vocabulary;

namespace {

// One row per object type: three parameter names, each with its default text at the same index.
struct TypeDefaults {
  const char* type;
  const char* params[3];
  const char* values[3];
};

// The defaults the setup panels show for an empty setting (and store in a generated device tree).
constexpr TypeDefaults kDefaults[] = {
    {V::kWatchdog, {V::kParamReboot, V::kParamBoot, V::kParamRepeat}, {"30", "300", "3"}},
    {V::kDustSensor, {V::kParamDeviation, V::kParamMaximum, V::kParamMinimum}, {"1", "60", "0"}},
    {V::kTemperatureSensor, {V::kParamDeviation, V::kParamMaximum, V::kParamMinimum}, {"1", "60", "-30"}},
    {V::kHumiditySensor, {V::kParamDeviation, V::kParamMaximum, V::kParamMinimum}, {"1", "80", "0"}},
    {V::kInternalVoltage, {V::kParamDeviation, V::kParamMaximum, V::kParamMinimum}, {"0.1", "3.5", "3.1"}},
    {V::kExternalVoltage, {V::kParamDeviation, V::kParamMaximum, V::kParamMinimum}, {"0.5", "14.5", "10.5"}},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed, so a text carrying a newline or other whitespace is not a
// number.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// A whole number up to `limit`, in `unit` for the refusal's text.
Reading<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t limit, const char* unit) {
  const std::string_view number = Trimmed(text);
  std::size_t at = 0;
  // The sign is skipped before the digits are checked. So "-5" reaches the negative refusal, while
  // "-" alone or "5x" is not a whole number; "-0" is refused as negative too.
  const bool negative = !number.empty() && number[0] == '-';
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) ++at;
  if (at == number.size() || SkipDigits(number, at) != number.size()) return {{}, "not a whole number"};
  if (negative) return {{}, "negative"};
  std::uint64_t value = 0;
  for (; at < number.size(); ++at) {
    // Accumulating in 64 bits and checking after each digit keeps the value from overflowing,
    // however many digits follow. With limit 255, "256" and "99999999999999999999" are both
    // refused at their third digit, while "000255" is accepted.
    value = value * 10 + static_cast<unsigned>(number[at] - '0');
    if (value > limit) return {{}, "beyond " + std::to_string(limit) + unit};
  }
  return {static_cast<std::uint32_t>(value), {}};
}

// Whether the whole text is one decimal number: sign, digits with '.' or ',' (a digit on either side),
// an exponent with its digits.
bool IsDecimalNumber(std::string_view number) {
  // Examples: "1,5", ".5", "5." and "-2e3" pass; "e3", ".", "+" and "1e" do not.
  std::size_t at = 0;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
  const std::size_t whole = at;
  at = SkipDigits(number, at);
  bool digits = at > whole;
  if (at < number.size() && (number[at] == '.' || number[at] == ',')) {
    const std::size_t fraction = at + 1;
    at = SkipDigits(number, fraction);
    digits = digits || at > fraction;
  }
  if (!digits) return false;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
    const std::size_t exponent = at;
    at = SkipDigits(number, at);
    if (at == exponent) return false;
  }
  return at == number.size();
}

// The text of a parameter, or the type's default while it is empty or missing.
std::string SettingText(const Msg& msg, const char* param) {
  std::string text = GetParam(msg, param);
  if (text.empty()) {
    // Only an empty text is replaced. A type or parameter without a default stays empty, and every
    // reader refuses an empty text.
    if (const char* fallback = DefaultText(msg.GetObjType(), param)) text = fallback;
  }
  return text;
}

void WarnRefused(const Msg& msg, const char* param, const std::string& text, const std::string& why) {
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
    logger->LogWarning("[%s] %s \"%s\" refused: %s; the %s keeps the settings it had", msg.GetObjId().c_str(),
                       param, text.c_str(), why.c_str(), msg.GetObjType().c_str());
  }
}

// Reads one setting of the message with `read`, warning when it is refused.
template <class T, class Read>
std::optional<T> ReadSetting(const Msg& msg, const char* param, Read read) {
  const std::string text = SettingText(msg, param);
  Reading<T> reading = read(text);
  // The warning quotes the text that was actually read, including a default that was filled in.
  if (!reading.value) WarnRefused(msg, param, text, reading.refusal);
  return reading.value;
}

}  // namespace

Reading<std::uint32_t> WatchdogSeconds(std::string_view text) {
  return WholeNumber(text, kMaxWatchdogSeconds, " s");
}

Reading<std::uint8_t> WatchdogRepeats(std::string_view text) {
  Reading<std::uint32_t> count = WholeNumber(text, kMaxWatchdogRepeats, "");
  // With the limit at 255, narrowing to one byte keeps the value exactly.
  if (!count.value) return {{}, std::move(count.refusal)};
  return {static_cast<std::uint8_t>(*count.value), {}};
}

Reading<double> SensorLimit(std::string_view text) {
  const std::string_view number = Trimmed(text);
  if (!IsDecimalNumber(number)) return {{}, "not a decimal number"};
  // A text of valid form whose parsed value is infinite or not a number is still refused below.
  const double value = ParseDecimal(number);
  if (!std::isfinite(value)) return {{}, "beyond the range of numbers"};
  return {value, {}};
}

Reading<double> SensorPrecision(std::string_view text, double scale) {
  Reading<double> reading = SensorLimit(text);
  if (!reading.value) return reading;
  // The minimum change is unsigned, so a negative deviation is refused. "-0" compares equal to 0
  // and passes.
  if (*reading.value < 0) return {{}, "negative"};
  // The check is on the truncated product, as MinimumChange computes it. Example: deviation 0.5 at
  // scale 1000 gives 500, which is accepted; 4294968 at scale 1000 gives 4294968000, which is
  // refused.
  if (std::trunc(*reading.value * scale) > kMaxMinimumChange) {
    return {{}, "beyond what the board takes (a minimum change of 4294967295)"};
  }
  return reading;
}

const char* DefaultText(std::string_view type, std::string_view param) {
  for (const TypeDefaults& entry : kDefaults) {
    // Types and parameters are compared by content, not by pointer. The first matching row that
    // lists the parameter supplies the text.
    if (type != entry.type) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      if (param == entry.params[i]) return entry.values[i];
    }
  }
  return nullptr;
}

std::optional<WatchdogSettings> ReadWatchdogSettings(const Msg& msg) {
  // Every value is read, so that each refused one is named.
  const auto reboot = ReadSetting<std::uint32_t>(msg, V::kParamReboot, WatchdogSeconds);
  const auto boot = ReadSetting<std::uint32_t>(msg, V::kParamBoot, WatchdogSeconds);
  const auto repeat = ReadSetting<std::uint8_t>(msg, V::kParamRepeat, WatchdogRepeats);
  if (!reboot || !boot || !repeat) return std::nullopt;
  return WatchdogSettings{*reboot, *boot, *repeat};
}

std::optional<SensorSettings> ReadSensorSettings(const Msg& msg, double scale) {
  const auto deviation = ReadSetting<double>(
      msg, V::kParamDeviation, [scale](std::string_view text) { return SensorPrecision(text, scale); });
  const auto maximum = ReadSetting<double>(msg, V::kParamMaximum, SensorLimit);
  const auto minimum = ReadSetting<double>(msg, V::kParamMinimum, SensorLimit);
  if (!deviation || !maximum || !minimum) return std::nullopt;
  // The check runs only once all three values are accepted. Written as a negated less-than, it
  // also refuses equal limits, such as a minimum of 60 with a maximum of 60.
  if (!(*minimum < *maximum)) {
    // Both texts are read again, defaults included, so the warning shows exactly what was
    // compared.
    WarnRefused(msg, V::kParamMinimum, SettingText(msg, V::kParamMinimum),
                "not below the maximum \"" + SettingText(msg, V::kParamMaximum) + "\"");
    return std::nullopt;
  }
  return SensorSettings{*deviation, *maximum, *minimum};
}

}  // namespace Relio::Settings
