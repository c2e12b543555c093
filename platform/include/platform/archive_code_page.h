#pragma once
// Conversion of 16-bit text read from an archive into the 8-bit code page the system's strings use
// (Windows-1252, by our own table, independent of the process locale).
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Converts UTF-16LE units; a character the code page lacks (and a broken surrogate) becomes '?'.
std::string ConvertWideToAnsi(std::span<const std::uint16_t> units);

}  // namespace platform
