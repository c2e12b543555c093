#pragma once
// Numbers in message texts, read and written the same way on every thread whatever the process locale.
#include <cstdint>
#include <string>
#include <string_view>

// An unsigned 32-bit number: leading white space, an optional sign, "0x"/"0X" hexadecimal, a leading "0"
// octal, else decimal; the longest run of digits. No digits gives 0; a value beyond 32 bits gives
// 4294967295; a '-' negates the value modulo 2^32.
std::uint32_t ParseUInt32(std::string_view text);
// The leading decimal number (white space, sign, digits, '.', fraction, exponent), where ',' also serves as
// the decimal point; 0.0 when there is none.
double ParseDecimal(std::string_view text);
// The leading decimal integer (white space, optional sign); 0 when there is none; clamped to 32 bits.
std::int32_t ParseLeadingInt(std::string_view text);
// The "%d" text of a number.
std::string FormatInt(std::int32_t value);
// The "%g" text of a number (six significant digits) with '.' as the decimal point and an exponent of at
// least three digits ("1.23457e+006").
std::string FormatDouble(double value);
