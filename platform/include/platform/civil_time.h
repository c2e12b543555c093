#pragma once
// Civil time, in one place: the proleptic Gregorian calendar (leap years, month lengths, real dates, day
// counts from 1970-01-01 and back, weekdays, the two-digit year of the log and date texts) and the local time
// of the system's time-zone rules (broken-down local time of an instant, an instant of local fields, the
// offset from UTC). Every other unit that needs a date or a local time asks here.
//
// The calendar functions are plain arithmetic over the standard library's calendar types; they take any
// 64-bit year (the calendar repeats every 400 years) and are safe in a signal handler. The local-time
// functions read the time-zone rules of the process's environment.
#include <cstdint>
#include <ctime>

namespace platform::civil {

// A day of the calendar; `month` 1..12.
struct Date {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

bool IsLeapYear(std::int64_t year);
// Days of `month` (1..12) in `year`.
unsigned DaysInMonth(std::int64_t year, unsigned month);
// Whether `month` is 1..12 and `day` one of its days in `year`.
bool IsRealDate(std::int64_t year, unsigned month, unsigned day);

// Days from 1970-01-01 to the given date (negative before it). `month` 1..12; `day` counts on from the
// first of the month, so a day beyond the month's end (or 0) lands in the month after (before).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
// The date `days` after 1970-01-01.
Date CivilFromDays(std::int64_t days);
// Day of the week of the date `days` after 1970-01-01: 0 Sunday .. 6 Saturday.
unsigned WeekdayFromDays(std::int64_t days);

// The year as the date texts print it with two digits: up to 1950 whole, 1951..1999 minus 1900, from 2000
// minus 2000.
int ShortYear(int year);

// The broken-down local time of `seconds` since 1970 UTC by the rules in force at that instant (weekday,
// day of the year, daylight flag and offset filled in); false when it cannot be represented.
bool LocalTimeOf(std::int64_t seconds, std::tm& out);
// The instant of local `fields` (their daylight flag: 1, 0, or -1 for the rules of that date to decide).
// Out-of-range fields are carried into the next larger ones and `fields` is rewritten normalised; -1 when
// the instant cannot be represented (also the answer for one second before 1970 UTC).
std::time_t InstantOfLocalTime(std::tm& fields);
// The same for `fields` taken as UTC.
std::time_t InstantOfUtcTime(std::tm& fields);

// Offset of local time from UTC now, in seconds (east positive).
std::int64_t CurrentUtcOffsetSeconds();
// Minutes west of UTC of the zone's standard time (daylight saving left out), as the rules read now say.
long StandardTimeMinutesWest();

}  // namespace platform::civil
