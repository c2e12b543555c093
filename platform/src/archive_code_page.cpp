/*
 * Converts UTF-16 code units to single-byte text in a code page. Code points below 0x80 and in
 * 0xA0..0xFF keep their value, those with a table entry map to 0x80 plus the entry's position, and
 * all others become '?'.
 */
#include <platform/archive_code_page.h>

#include <array>

namespace platform {
namespace {

// Characters of the code page in 0x80..0x9F; zero where the code page has no character.
constexpr std::array<std::uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToCodePage(std::uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<char>(codePoint);
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == codePoint) {
      return static_cast<char>(0x80 + i);
    }
  }
  return '?';
}

bool IsHighSurrogate(std::uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(std::uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string ConvertWideToAnsi(std::span<const std::uint16_t> units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t unit = units[i];
    // A valid surrogate pair is consumed as one character and yields a single '?'. A lone
    // surrogate also yields '?'.
    if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      ++i;  // a character outside the 16-bit range: the code page has none
      text.push_back('?');
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      text.push_back('?');
    } else {
      text.push_back(ToCodePage(unit));
    }
  }
  return text;
}

}  // namespace platform
