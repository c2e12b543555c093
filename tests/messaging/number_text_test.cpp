// Numbers in parameters: the unsigned parse with base detection, the locale-free decimal parse, and the
// number texts written into messages.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <thread>

#include "messaging/Msg.h"
#include "messaging/NumberText.h"

namespace {

// Each value is stored as a parameter and read back. Results above 32 bits clamp to 4294967295,
// while a minus sign wraps within 32 bits, so "-1" gives 4294967295 and "-0x10" gives 4294967296 -
// 16 = 4294967280. A leading 0 selects octal, so "08" stops at the 8 and gives 0, and
// "037777777777" is exactly 2^32 - 1 while the same digits read as decimal clamp.
TEST(GetParamUInt, ReadsWithBaseDetectionAndSaturatesBeyond32Bits) {
  struct Case {
    const char* value;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"", 0},
      {"0x1A", 26},
      {"0X1a", 26},
      {"010", 8},
      {"08", 0},
      {"0x", 0},
      {"0xg", 0},
      {"12abc", 12},
      {"abc", 0},
      {"-1", 4294967295u},
      {"-0x10", 4294967280u},
      {"  +7", 7},
      {"\t\n 42 ", 42},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999", 4294967295u},
      {"-99999999999", 4294967295u},
      {"0xFFFFFFFFF", 4294967295u},
      {"37777777777", 4294967295u},
      {"037777777777", 4294967295u},
      {"-", 0},
      {"- 5", 0},
  };
  for (const Case& c : cases) {
    Msg msg("T", "1", "A");
    msg.SetParam("v", c.value);
    EXPECT_EQ(GetParamUInt(msg, "v"), c.expected) << '"' << c.value << '"';
  }
}

// A comma counts as the decimal point, so "1,234.5" reads as 1.234 and stops at the later point.
// An exponent is read and trailing text is ignored.
TEST(GetParamDouble, ReadsTheLeadingDecimalWithCommaOrPoint) {
  struct Case {
    const char* value;
    double expected;
  };
  const Case cases[] = {
      {"21,5", 21.5}, {"21.5", 21.5},      {"1,234.5", 1.234}, {"abc", 0.0},
      {"", 0.0},      {" -2.5e1x", -25.0}, {"+3", 3.0},        {".5", 0.5},
      {"7.", 7.0},    {"1e-3", 0.001},     {"12abc", 12.0},    {"-0", 0.0},
  };
  for (const Case& c : cases) {
    Msg msg("T", "1", "A");
    msg.SetParam("v", c.value);
    EXPECT_DOUBLE_EQ(GetParamDouble(msg, "v"), c.expected) << '"' << c.value << '"';
  }
}

// The parse must not touch the process locale: another thread formatting numbers at the same time keeps
// its own decimal point.
TEST(GetParamDouble, LeavesTheProcessLocaleAlone) {
  // The name is copied, since the text that setlocale returns may be overwritten by a later call.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  Msg msg("T", "1", "A");
  msg.SetParam("v", "21,5");
  // If the parse switched LC_NUMERIC even briefly, this thread could print a comma instead of
  // "1.5".
  std::thread formatter([] {
    for (int i = 0; i < 2000; ++i) {
      char text[32];
      std::snprintf(text, sizeof(text), "%.1f", 1.5);
      ASSERT_STREQ(text, "1.5");
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_DOUBLE_EQ(GetParamDouble(msg, "v"), 21.5);
  }
  formatter.join();
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
}

TEST(NumberText, LeadingIntegerAndIntegerText) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // Results clamp to the int32 range. The minimum is written as -2147483647 - 1 because the
  // literal 2147483648 is not an int.
  const Case cases[] = {
      {"", 0},
      {"12", 12},
      {"  -7x", -7},
      {"+3", 3},
      {"x1", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLeadingInt(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(FormatInt(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(FormatInt(0), "0");
}

TEST(NumberText, DoubleTextHasSixDigitsAndAThreeDigitExponent) {
  struct Case {
    double value;
    const char* expected;
  };
  // Six significant digits as with %g: 1234567 rounds to 1.23457 and takes the exponent form, and
  // 999999 still fits the fixed form. 0.00001, with exponent -5, takes the exponent form while
  // 0.0001 does not. The exponent always has at least three digits.
  const Case cases[] = {
      {23.0, "23"},       {12.345, "12.345"},  {1234567.0, "1.23457e+006"}, {999999.0, "999999"},
      {0.0001, "0.0001"}, {0.00001, "1e-005"}, {-2.5e-300, "-2.5e-300"},    {1e100, "1e+100"},
      {0.0, "0"},         {-0.5, "-0.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDouble(c.value), c.expected) << c.value;
  }
}

}  // namespace
