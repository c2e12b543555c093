/*
 * Converts between wide and narrow strings one unit per byte, so each byte becomes a wide unit and
 * each wide unit keeps only its low byte.
 */
#include "WideText.h"

namespace Dravo {

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  if (text == nullptr) {
    return narrow;
  }
  for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
    const auto low = static_cast<unsigned char>(static_cast<unsigned>(*unit) & 0xFFu);
    narrow.push_back(low == 0 ? '?' : static_cast<char>(low));
  }
  return narrow;
}

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (const char* byte = text; *byte != '\0'; ++byte) {
    // Going through unsigned char first keeps a byte such as 0xE9 as the unit 0x00E9 instead of a
    // negative value.
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*byte)));
  }
  return wide;
}

}  // namespace Dravo
