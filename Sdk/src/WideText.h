#pragma once
// Conversions between the HID library's wide strings and the SDK's narrow strings, one unit per byte.
// Latin-1 text round-trips; a wide unit whose low byte is 0 becomes '?', so it cannot cut the string.
#include <string>

namespace Dravo {

// The low byte of each unit; "" for null.
std::string Narrow(const wchar_t* text);
// Each byte, taken as unsigned, as one unit.
std::wstring Widen(const char* text);

}  // namespace Dravo
