/*
 * Converts between numbers and text without depending on the process locale. It offers unsigned
 * parsing with C-style base prefixes and saturation, decimal parsing in the "C" locale that also
 * accepts a comma as the point, and a leading-integer parser clamped to the int32 range. Two
 * formatting helpers produce the text forms. The parsers share small scanners for whitespace, sign
 * and base, each advancing a position index through a string_view.
 */
#include "messaging/NumberText.h"

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'Z') {
    return c - 'A' + 10;
  }
  // 64 exceeds every base used, so any non-alphanumeric character ends a digit loop.
  return 64;
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) {
    ++pos;
  }
  return pos;
}

// Reads an optional sign at `pos`; true for '-'.
bool ReadSign(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    return text[pos++] == '-';
  }
  return false;
}

unsigned DetectBase(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && text[pos] == '0') {
    if (pos + 2 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        DigitValue(text[pos + 2]) < 16) {
      pos += 2;
      return 16;
    }
    // A lone leading 0 selects octal and is left unconsumed, so "0" still parses as 0. "0x"
    // without a hex digit after it takes this branch too, and parsing stops at the 'x'.
    return 8;
  }
  return 10;
}

// The "C" locale of the decimal parser, made once and never freed.
locale_t DecimalLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::uint32_t ParseUInt32(std::string_view text) {
  std::size_t pos = SkipSpace(text, 0);
  const bool negative = ReadSign(text, pos);
  const unsigned base = DetectBase(text, pos);
  std::uint64_t value = 0;
  bool overflow = false;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos]);
    if (digit >= static_cast<int>(base)) {
      break;
    }
    value = value * base + static_cast<unsigned>(digit);
    // Saturates at the maximum but keeps consuming digits; since value never exceeds UINT32_MAX
    // before the multiply, value*16+35 cannot overflow 64 bits.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      overflow = true;
      value = std::numeric_limits<std::uint32_t>::max();
    }
  }
  const auto result = static_cast<std::uint32_t>(value);
  // A negative value wraps as unsigned, so "-1" gives 4294967295, while an overflowed value stays
  // at the maximum instead of wrapping.
  return negative && !overflow ? static_cast<std::uint32_t>(0u - result) : result;
}

double ParseDecimal(std::string_view text) {
  // Commas become dots, so "3,5" parses as 3.5; the "C" locale keeps the process locale from
  // changing the decimal point.
  std::string copy(text);
  for (char& c : copy) {
    if (c == ',') {
      c = '.';
    }
  }
  const locale_t locale = DecimalLocale();
  if (locale == static_cast<locale_t>(nullptr)) {
    // If the locale could not be created, every input yields 0.0.
    return 0.0;
  }
  return strtod_l(copy.c_str(), nullptr, locale);
}

std::int32_t ParseLeadingInt(std::string_view text) {
  std::size_t pos = SkipSpace(text, 0);
  const bool negative = ReadSign(text, pos);
  std::int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Capped at 2^32 so long digit runs cannot overflow; the clamp below then limits the result,
    // so "-9999999999" gives INT32_MIN.
    value = std::min<std::int64_t>(value * 10 + (text[pos] - '0'), std::int64_t{1} << 32);
  }
  value = negative ? -value : value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::string FormatInt(std::int32_t value) {
  return std::to_string(value);
}

std::string FormatDouble(double value) {
  char buffer[64];
  // Six significant digits in general form; for example, 0.1 gives "0.1" and 1e20 gives "1e+20"
  // before padding.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
  std::string text(buffer, result.ptr);
  const std::size_t exponent = text.find('e');
  if (exponent != std::string::npos) {
    const std::size_t digits = exponent + 2;  // after 'e' and the sign
    // Pads the exponent to at least three digits, so "1e+20" becomes "1e+020".
    while (text.size() - digits < 3) {
      text.insert(digits, 1, '0');
    }
  }
  return text;
}
