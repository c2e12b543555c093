/*
 * Converts between Windows-style SYSTEMTIME and FILETIME values and Unix seconds, and formats
 * times in the user's locale. A FILETIME holds 100-nanosecond ticks since 1601 in two 32-bit
 * halves. Conversions go through civil day counts from 1970, shifted by the days between the two
 * epochs. Calendar input is checked against the year range 1601 to 30827 and each field's range
 * first, and tick counts above the signed 64-bit maximum are refused. Local-time conversions leave
 * the zone rules to the civil functions.
 */
#include "platform/system_time.h"

#include "platform/civil_time.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <limits>

namespace platform {
namespace {

constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kTicksPerSecond = 10000000;
// Largest tick count accepted; FileTimeToSystemTime and FileTimeToLocalFileTime refuse anything
// above it.
constexpr std::uint64_t kLargestTicks = std::numeric_limits<std::int64_t>::max();
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// Rejects out-of-range fields, including a day past the month's end such as 30 February.
// wDayOfWeek is not checked, and the conversions ignore it.
bool IsValid(const SYSTEMTIME& time) {
  return time.wYear >= kFirstYear && time.wYear <= kLastYear && time.wMonth >= 1 && time.wMonth <= 12 &&
         time.wDay >= 1 && time.wDay <= civil::DaysInMonth(time.wYear, time.wMonth) && time.wHour <= 23 &&
         time.wMinute <= 59 && time.wSecond <= 59 && time.wMilliseconds <= 999;
}

}  // namespace

namespace systime {

std::uint64_t ToTicks(const FILETIME& time) {
  // The high half goes in the upper 32 bits: {low 1, high 2} gives 0x200000001.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// Seconds since 1970 of a calendar time taken as UTC, with milliseconds dropped; dates before 1970
// give negative values.
std::int64_t UnixSecondsOf(const SYSTEMTIME& time) {
  const std::int64_t secondsOfDay = time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
  return civil::DaysFromCivil(time.wYear, time.wMonth, time.wDay) * kSecondsPerDay + secondsOfDay;
}

bool UnixSecondsToSystemTime(std::int64_t seconds, std::uint16_t milliseconds, SYSTEMTIME& out) {
  // kFirst is the Unix second of the FILETIME epoch, so seconds - kFirst counts seconds since
  // 1601. kLast is one second short of the tick limit, so that up to 999 more milliseconds still
  // fit within kLargestTicks.
  constexpr std::int64_t kFirst = -static_cast<std::int64_t>(kMillisecondsFrom1601To1970 / 1000);
  constexpr std::int64_t kLast = static_cast<std::int64_t>(kLargestTicks / kTicksPerSecond) + kFirst - 1;
  if (seconds < kFirst || seconds > kLast || milliseconds > 999) return false;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(seconds - kFirst) * 1000 + milliseconds) * kTicksPerMillisecond;
  return FileTimeToSystemTime(FromTicks(ticks), out);
}

}  // namespace systime

bool SystemTimeToFileTime(const SYSTEMTIME& in, FILETIME& out) {
  if (!IsValid(in)) return false;
  // Valid years start at 1601, so this is never negative. For 1970-01-01 00:00:00.000 it is 134774
  // × 86400 = 11,644,473,600 seconds, which becomes 116,444,736,000,000,000 ticks.
  const std::int64_t seconds = systime::UnixSecondsOf(in) + kDaysFrom1601To1970 * kSecondsPerDay;
  const std::uint64_t milliseconds = static_cast<std::uint64_t>(seconds) * 1000 + in.wMilliseconds;
  // Ticks come from whole milliseconds, so the sub-millisecond part is always zero.
  out = systime::FromTicks(milliseconds * systime::kTicksPerMillisecond);
  return true;
}

bool FileTimeToSystemTime(const FILETIME& in, SYSTEMTIME& out) {
  const std::uint64_t ticks = systime::ToTicks(in);
  if (ticks > kLargestTicks) return false;
  // Sub-millisecond ticks are truncated away here.
  const std::uint64_t milliseconds = ticks / systime::kTicksPerMillisecond;
  const std::int64_t seconds = static_cast<std::int64_t>(milliseconds / 1000);
  const std::int64_t days = seconds / kSecondsPerDay;
  const std::int64_t secondOfDay = seconds % kSecondsPerDay;
  // days counts from 1601 while the civil functions count from 1970, hence the shift.
  const civil::Date date = civil::CivilFromDays(days - kDaysFrom1601To1970);
  out.wYear = static_cast<std::uint16_t>(date.year);
  out.wMonth = static_cast<std::uint16_t>(date.month);
  out.wDayOfWeek = static_cast<std::uint16_t>(civil::WeekdayFromDays(days - kDaysFrom1601To1970));
  out.wDay = static_cast<std::uint16_t>(date.day);
  out.wHour = static_cast<std::uint16_t>(secondOfDay / 3600);
  out.wMinute = static_cast<std::uint16_t>(secondOfDay % 3600 / 60);
  out.wSecond = static_cast<std::uint16_t>(secondOfDay % 60);
  out.wMilliseconds = static_cast<std::uint16_t>(milliseconds % 1000);
  return true;
}

bool FileTimeToLocalFileTime(const FILETIME& in, FILETIME& out) {
  const std::int64_t ticks = static_cast<std::int64_t>(systime::ToTicks(in));
  // The zone's current offset is applied to every time, whatever rules held at that date. For
  // example, +3600 s adds 36,000,000,000 ticks.
  const std::int64_t shift = civil::CurrentUtcOffsetSeconds() * static_cast<std::int64_t>(kTicksPerSecond);
  // A count above the signed maximum turns negative in the cast and is caught by ticks < 0. The
  // other tests refuse a shift that would go below zero or past kLargestTicks.
  if (ticks < 0 || (shift < 0 && ticks < -shift) ||
      (shift > 0 && ticks > static_cast<std::int64_t>(kLargestTicks) - shift)) {
    return false;
  }
  out = systime::FromTicks(static_cast<std::uint64_t>(ticks + shift));
  return true;
}

bool TzSpecificLocalTimeToSystemTime(const SYSTEMTIME& local, SYSTEMTIME& utc) {
  if (!IsValid(local)) return false;
  std::tm fields{};
  fields.tm_year = local.wYear - 1900;
  fields.tm_mon = local.wMonth - 1;
  fields.tm_mday = local.wDay;
  fields.tm_hour = local.wHour;
  fields.tm_min = local.wMinute;
  fields.tm_sec = local.wSecond;
  fields.tm_isdst = -1;  // the rules in force at that date decide
  // Clearing errno lets a genuine -1, one second before 1970, be told apart from failure.
  errno = 0;
  const std::time_t seconds = civil::InstantOfLocalTime(fields);
  if (seconds == static_cast<std::time_t>(-1) && errno != 0) return false;
  return systime::UnixSecondsToSystemTime(seconds, local.wMilliseconds, utc);
}

bool SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc, SYSTEMTIME& local) {
  if (!IsValid(utc)) return false;
  std::tm fields{};
  if (!civil::LocalTimeOf(systime::UnixSecondsOf(utc), fields)) return false;
  const int year = fields.tm_year + 1900;
  // The local date can fall outside the year range at either end, for example late on 30827-12-31
  // UTC in a zone ahead of UTC.
  if (year < kFirstYear || year > kLastYear) return false;
  local.wYear = static_cast<std::uint16_t>(year);
  local.wMonth = static_cast<std::uint16_t>(fields.tm_mon + 1);
  local.wDayOfWeek = static_cast<std::uint16_t>(fields.tm_wday);
  local.wDay = static_cast<std::uint16_t>(fields.tm_mday);
  local.wHour = static_cast<std::uint16_t>(fields.tm_hour);
  local.wMinute = static_cast<std::uint16_t>(fields.tm_min);
  local.wSecond = static_cast<std::uint16_t>(fields.tm_sec);
  // LocalTimeOf works in whole seconds, so the milliseconds carry over unchanged.
  local.wMilliseconds = utc.wMilliseconds;
  return true;
}

namespace {

// Loaded at the first use, from the environment as it is then, and kept without a one-time guard: a child
// forked while another thread loads it would wait on such a guard for good. Two threads that load it at
// once keep the first one's and free their own.
locale_t UserLocale() {
  static std::atomic<locale_t> kept{static_cast<locale_t>(0)};
  locale_t locale = kept.load(std::memory_order_acquire);
  if (locale != static_cast<locale_t>(0)) return locale;
  locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t first = static_cast<locale_t>(0);
  if (kept.compare_exchange_strong(first, locale, std::memory_order_acq_rel)) return locale;
  freelocale(locale);
  return first;
}

}  // namespace

// Normalises a copy as UTC only to get the weekday and day of the year, so names such as %a come
// out right when the caller set just the date; the other fields are formatted as given. If the
// text and its terminator do not fit in `room`, strftime_l returns 0 and the result is empty.
std::string FormatTimeInUserLocale(const char* picture, std::tm fields, std::size_t room) {
  std::tm normalised = fields;  // weekday and day of the year for the names, fields left as given
  civil::InstantOfUtcTime(normalised);
  fields.tm_wday = normalised.tm_wday;
  fields.tm_yday = normalised.tm_yday;
  std::string text(room, '\0');
  const std::size_t length = strftime_l(text.data(), room, picture, &fields, UserLocale());
  text.resize(length);
  return text;
}

std::string UserLocaleInternationalPrefix() {
  const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, UserLocale());
  // A null answer is treated as an empty prefix.
  return prefix != nullptr ? prefix : "";
}

// Sets whole seconds only, with the sub-second part zero. It fails without the privilege to set
// the real-time clock.
bool SetSystemClock(std::time_t seconds) {
  const timespec value{seconds, 0};
  return clock_settime(CLOCK_REALTIME, &value) == 0;
}

}  // namespace platform
