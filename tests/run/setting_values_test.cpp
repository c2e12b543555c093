// The watchdog's and the sensors' settings read from their texts: what each accepts, what it refuses
// rather than wrapping into the board's fields, and the defaults of empty settings, which must be the ones
// the setup panels show.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SettingValues.h"
#include "TypeSettings.h"

namespace runnertest {
namespace {

namespace S = Relio::Settings;

enum class Setting { Seconds, Repeats, Limit, Precision };

struct SettingCase {
  Setting setting;
  const char* text;
  std::optional<double> value;  // none: refused
  const char* refusal = "";     // part of the refusal's reason
  double scale = 1.0;           // of a precision
};

// The value read, or the refusal.
S::Reading<double> Read(const SettingCase& c) {
  const auto widen = [](const auto& reading) {
    S::Reading<double> wide{{}, reading.refusal};
    if (reading.value) wide.value = static_cast<double>(*reading.value);
    return wide;
  };
  switch (c.setting) {
    case Setting::Seconds:
      return widen(S::WatchdogSeconds(c.text));
    case Setting::Repeats:
      return widen(S::WatchdogRepeats(c.text));
    case Setting::Limit:
      return S::SensorLimit(c.text);
    case Setting::Precision:
      break;
  }
  return S::SensorPrecision(c.text, c.scale);
}

const SettingCase kSettingCases[] = {
    // Watchdog periods: whole seconds whose milliseconds fit the board's 32 bits.
    {Setting::Seconds, "30", 30},
    {Setting::Seconds, " +10\t", 10},
    {Setting::Seconds, "0", 0},
    {Setting::Seconds, "4294967", 4294967},
    {Setting::Seconds, "4294968", {}, "beyond 4294967 s"},    // would wrap to 704 ms
    {Setting::Seconds, "115964117", {}, "beyond 4294967 s"},  // would wrap to 8 ms
    {Setting::Seconds, "99999999999999999999", {}, "beyond 4294967 s"},
    {Setting::Seconds, "-1", {}, "negative"},
    {Setting::Seconds, "-5", {}, "negative"},
    {Setting::Seconds, "10s", {}, "not a whole number"},
    {Setting::Seconds, "2.5", {}, "not a whole number"},
    {Setting::Seconds, "1e3", {}, "not a whole number"},
    {Setting::Seconds, "0x10", {}, "not a whole number"},
    {Setting::Seconds, "", {}, "not a whole number"},
    {Setting::Seconds, "+", {}, "not a whole number"},
    // Repeats: one byte.
    {Setting::Repeats, "3", 3},
    {Setting::Repeats, "255", 255},
    {Setting::Repeats, "256", {}, "beyond 255"},
    {Setting::Repeats, "-1", {}, "negative"},
    // Limits: finite decimal numbers, the whole text.
    {Setting::Limit, "12.5", 12.5},
    {Setting::Limit, "0,5", 0.5},
    {Setting::Limit, " -30 ", -30},
    {Setting::Limit, "+7", 7},
    {Setting::Limit, ".5", 0.5},
    {Setting::Limit, "5.", 5},
    {Setting::Limit, "1e2", 100},
    {Setting::Limit, "1E-1", 0.1},
    {Setting::Limit, "60abc", {}, "not a decimal number"},
    {Setting::Limit, "2e", {}, "not a decimal number"},
    {Setting::Limit, "2e+", {}, "not a decimal number"},
    {Setting::Limit, "", {}, "not a decimal number"},
    {Setting::Limit, "-", {}, "not a decimal number"},
    {Setting::Limit, ".", {}, "not a decimal number"},
    {Setting::Limit, "nan", {}, "not a decimal number"},
    {Setting::Limit, "NAN(1)", {}, "not a decimal number"},
    {Setting::Limit, "-inf", {}, "not a decimal number"},
    {Setting::Limit, "Infinity", {}, "not a decimal number"},
    {Setting::Limit, "0x10", {}, "not a decimal number"},
    {Setting::Limit, "0x1p4", {}, "not a decimal number"},
    {Setting::Limit, "1e999", {}, "beyond the range of numbers"},
    {Setting::Limit, "-1e999", {}, "beyond the range of numbers"},
    // Precisions: not negative, and a minimum change (times the scale, truncated) of at most 2^32 - 1.
    {Setting::Precision, "1.9", 1.9},
    {Setting::Precision, "0", 0},
    {Setting::Precision, "4294967295", 4294967295.0},
    {Setting::Precision, "4294967296", {}, "beyond what the board takes"},  // would wrap to 0
    {Setting::Precision, "4294967297", {}, "beyond what the board takes"},  // would wrap to 1
    {Setting::Precision, "1e308", {}, "beyond what the board takes"},
    {Setting::Precision, "-1", {}, "negative"},  // would wrap to 0xFFFFFFFF
    {Setting::Precision, "-0.5", {}, "negative"},
    {Setting::Precision, "nan", {}, "not a decimal number"},
    {Setting::Precision, "0,05", 0.05, "", 1000.0},
    {Setting::Precision, "4294967.295", 4294967.295, "", 1000.0},
    {Setting::Precision, "4294967.296", {}, "beyond what the board takes", 1000.0},
};

TEST(SettingValues, AcceptOnlyWhatTheBoardHoldsAsAsked) {
  for (const SettingCase& c : kSettingCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" scale " + std::to_string(c.scale));
    const S::Reading<double> reading = Read(c);
    EXPECT_EQ(reading.value, c.value);
    if (c.value) {
      EXPECT_EQ(reading.refusal, "");
    } else {
      EXPECT_NE(reading.refusal.find(c.refusal), std::string::npos) << reading.refusal;
    }
  }
}

// An empty setting counts as the default its panel shows, for every type and setting.
TEST(SettingValues, DefaultsAreThoseThePanelsShow) {
  for (const vorn::TypeSettings& type : vorn::AllTypeSettings()) {
    for (const vorn::TypeSetting& setting : type.settings) {
      const char* runnerDefault = S::DefaultText(type.type, setting.param);
      ASSERT_NE(runnerDefault, nullptr) << type.type << " " << setting.param;
      EXPECT_STREQ(runnerDefault, setting.defaultValue) << type.type << " " << setting.param;
    }
  }
  EXPECT_EQ(S::DefaultText("DIGITAL_INPUT", "chan"), nullptr);
}

}  // namespace
}  // namespace runnertest
