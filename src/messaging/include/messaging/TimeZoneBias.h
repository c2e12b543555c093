#pragma once
// The process's time-zone bias in minutes (UTC = local time + bias), read once at start (the offset in
// force then, daylight saving included) and again on request. New media frames take it.
#include <cstdint>

namespace Quilm {

std::int32_t GetTimeZoneBias();
// Reads the time-zone information again.
void ReadTimeZoneInformation();

}  // namespace Quilm
