#pragma once
// The Windows time records and their conversions, computed with the civil calendar and the system's
// time-zone rules of civil_time.h. A FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00 UTC; a
// SYSTEMTIME is its broken-down form. The conversions check their input as Windows does (year 1601..30827,
// a real day, hour <= 23, minute and second <= 59, millisecond <= 999; a FILETIME below 2^63) and answer
// false on a value they refuse.
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/win_types.h"

namespace platform {

namespace systime {

// 100-nanosecond intervals per millisecond, and milliseconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kTicksPerMillisecond = 10000;
constexpr std::uint64_t kMillisecondsFrom1601To1970 = 11644473600000ull;

std::uint64_t ToTicks(const FILETIME& time);
FILETIME FromTicks(std::uint64_t ticks);

// Seconds since 1970-01-01 of the fields taken as UTC, milliseconds ignored; the date must be a real one.
std::int64_t UnixSecondsOf(const SYSTEMTIME& time);
// The UTC seconds since 1970 as a broken-down time (day of week filled in); false outside the
// SYSTEMTIME range.
bool UnixSecondsToSystemTime(std::int64_t seconds, std::uint16_t milliseconds, SYSTEMTIME& out);

}  // namespace systime

bool SystemTimeToFileTime(const SYSTEMTIME& in, FILETIME& out);
bool FileTimeToSystemTime(const FILETIME& in, SYSTEMTIME& out);
// Shift by the offset of local time from UTC as it is now, whatever the date of the value.
bool FileTimeToLocalFileTime(const FILETIME& in, FILETIME& out);
// Local time by the time-zone rules in force at the given date, and back.
bool TzSpecificLocalTimeToSystemTime(const SYSTEMTIME& local, SYSTEMTIME& utc);
bool SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc, SYSTEMTIME& local);

// The user's default locale (from the environment; "C" when it cannot be loaded): `picture` (strftime's
// directives) applied to `fields` in at most `room` - 1 characters, empty when it does not fit. The weekday
// and day of the year are computed from the date; the other fields are used as given.
std::string FormatTimeInUserLocale(const char* picture, std::tm fields, std::size_t room);
// The international dialling prefix of the user's locale ("1", "49", ...); empty when unknown.
std::string UserLocaleInternationalPrefix();

// Sets the system clock to `seconds` since 1970 (UTC); false when refused (errno set).
bool SetSystemClock(std::time_t seconds);

}  // namespace platform
