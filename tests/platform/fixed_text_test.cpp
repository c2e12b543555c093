/*
 * Checks that FixedText writes text, unsigned and signed decimals and hex digits into a caller's
 * buffer of fixed capacity, holding at most capacity - 1 characters plus a terminating NUL and
 * cutting whatever does not fit. Each case runs on a fresh buffer filled with '#', so any byte
 * written past the capacity shows up.
 */
#include <platform/fixed_text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

using platform::FixedText;

// Each case appends to a buffer of `capacity` bytes and expects `text`.
struct Case {
  const char* name;
  std::size_t capacity;
  std::function<void(FixedText&)> append;
  const char* text;
};

TEST(FixedText, AppendsPiecesAndNumbersAndCutsWhatDoesNotFit) {
  // Dec and SignedDec print only the digits needed, and a width pads with zeros but never cuts
  // (1234 at width 2). Hex without a width pads to 16 digits, the full width of a 64-bit value
  // (0x1f), and Hex at width 2 keeps the lowest digits (0x1234 gives 34).
  const Case cases[] = {
      {"pieces", 32, [](FixedText& t) { t.Add("ab").Add("").Add("cd"); }, "abcd"},
      {"zero padded", 32, [](FixedText& t) { t.Dec(7, 3).Add(" ").Dec(1234, 2).Add(" ").Dec(0); },
       "007 1234 0"},
      {"largest", 32, [](FixedText& t) { t.Dec(UINT64_MAX); }, "18446744073709551615"},
      {"signed", 32,
       [](FixedText& t) { t.SignedDec(-42).Add(" ").SignedDec(5, 2).Add(" ").SignedDec(-3, 2); },
       "-42 05 -03"},
      {"smallest", 32, [](FixedText& t) { t.SignedDec(INT64_MIN); }, "-9223372036854775808"},
      {"hex", 40, [](FixedText& t) { t.Hex(0xAB, 2).Add(" ").Hex(0x1f); }, "ab 000000000000001f"},
      {"hex keeps the lowest digits", 32, [](FixedText& t) { t.Hex(0x1234, 2); }, "34"},
      {"cut piece", 4, [](FixedText& t) { t.Add("abcdef").Add("g"); }, "abc"},
      {"cut number keeps its leading digits", 4, [](FixedText& t) { t.Dec(123456); }, "123"},
      {"cut hex", 3, [](FixedText& t) { t.Add("x").Hex(0xabc, 3); }, "xa"},
      {"room for the NUL only", 1, [](FixedText& t) { t.Add("a").Dec(1).Hex(1, 1); }, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    FixedText text(buffer, c.capacity);
    c.append(text);
    EXPECT_STREQ(text.Text(), c.text) << c.name;
    EXPECT_EQ(text.Length(), std::string(c.text).size()) << c.name;
    // Index capacity is the first byte the text may not touch, so it must still hold '#'.
    EXPECT_EQ(buffer[c.capacity], '#') << c.name << ": wrote past its capacity";
  }
}

TEST(FixedText, NoCapacityLeavesTheBufferUntouched) {
  char buffer[2] = {'#', '#'};
  // With capacity 0 there is no room even for the NUL, so every append is dropped and no byte is
  // written.
  FixedText text(buffer, 0);
  text.Add("a").Dec(12).SignedDec(-1).Hex(1);
  EXPECT_EQ(text.Length(), 0u);
  EXPECT_EQ(buffer[0], '#');
}

}  // namespace
