/*
 * Local date and time held as separate year, month, day, hour, minute, second and millisecond
 * fields. It converts to and from time_t, FILETIME and SYSTEMTIME records, millisecond counts
 * based on 1601 and 1970, day numbers, and fixed or locale-dependent text. Steps between local
 * time and UTC go through the platform time-zone calls, so their results follow the zone rules in
 * force. All-zero date fields mean "no date", and several conversions and formatters test
 * IsDateZero first and treat that case apart. Setting the system clock goes through a replaceable
 * setter guarded by one mutex.
 */
#include "runtime/TimeStamp.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>

#include <platform/civil_time.h>
#include <boost/date_time/gregorian/greg_day.hpp>
#include <boost/date_time/gregorian/greg_month.hpp>
#include <boost/date_time/gregorian/greg_year.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/throw_exception.hpp>

#include "runtime/Debug.h"
#include "runtime/FormatText.h"

namespace civil = platform::civil;
namespace systime = platform::systime;
using platform::FileTimeToLocalFileTime;
using platform::FileTimeToSystemTime;
using platform::FormatTimeInUserLocale;
using platform::SystemTimeToFileTime;
using platform::SystemTimeToTzSpecificLocalTime;
using platform::TzSpecificLocalTimeToSystemTime;

namespace {

namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

// Written into hour, minute and second when a time_t cannot be converted; no valid time field
// holds this value.
constexpr std::uint16_t kFailedTimeField = 65535;
// FormatDate gives empty text for a date in this year.
constexpr int kNoDateYear = 9999;

// The country code of the user's locale, taken from its international dialling prefix.
bool UserCountryIsOne() {
  // Compared as text, so only an exact "1" matches.
  return platform::UserLocaleInternationalPrefix() == "1";
}

// A function-local static, so the default setter is built on first use; every read and write of it
// holds g_clockSetterLock.
std::function<bool(std::time_t)>& ClockSetter() {
  static std::function<bool(std::time_t)> setter = &platform::SetSystemClock;
  return setter;
}
std::mutex g_clockSetterLock;

// Years below the limit are windowed: 0 to 49 become 2000 to 2049, and 50 up to limit-1 gain 1900.
// With limit 1000, 49 gives 2049 and 99 gives 1999.
int ShortYearParsed(int year, int limit) {
  if (year >= limit) return year;
  return year < 50 ? 2000 + year : 1900 + year;
}

template <std::size_t N>
int CopyResult(char (&out)[N], const std::string& text) {
  // Empty text, or text that would not fit with its terminator, leaves an empty buffer and returns
  // 0, so a failed format and an overlong result look the same to the caller.
  if (text.empty() || text.size() >= N) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Local date and time at the moment of the call, used as defaults by the parsers and the system
// formatters.
TimeStamp Today() {
  TimeStamp now;
  now.SetLocalNow();
  return now;
}

bool ContainsAnyOf(const char* text, const char* characters) {
  return std::strpbrk(text, characters) != nullptr;
}

// Rounds toward negative infinity, unlike '/': FloorDivide(-1, 1000) is -1 where -1 / 1000 is 0,
// which keeps instants before 1970 on the previous day.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Days from 1970-01-01 to the day before 0001-01-01, day 0 of the day numbers.
std::int64_t DayZero() {
  return civil::DaysFromCivil(1, 1, 1) - 1;
}

// The fields of `milliseconds` since 1970-01-01 00:00 (no time-zone step); answers the whole year, which
// the record holds only when it fits.
std::int64_t SplitMilliseconds(std::int64_t milliseconds, SYSTEMTIME& out) {
  // For -1 ms, days is -1 and ofDay is 86399999, which splits into 1969-12-31 23:59:59.999.
  const std::int64_t days = FloorDivide(milliseconds, kMillisecondsPerDay);
  const std::int64_t ofDay = milliseconds - days * kMillisecondsPerDay;
  const civil::Date date = civil::CivilFromDays(days);
  // A year outside 0..65535 wraps in the 16-bit field; FromEpochMs checks the returned year
  // instead.
  out.wYear = static_cast<std::uint16_t>(date.year);
  out.wMonth = static_cast<std::uint16_t>(date.month);
  out.wDayOfWeek = static_cast<std::uint16_t>(civil::WeekdayFromDays(days));
  out.wDay = static_cast<std::uint16_t>(date.day);
  out.wHour = static_cast<std::uint16_t>(ofDay / 3600000);
  out.wMinute = static_cast<std::uint16_t>(ofDay / 60000 % 60);
  out.wSecond = static_cast<std::uint16_t>(ofDay / 1000 % 60);
  out.wMilliseconds = static_cast<std::uint16_t>(ofDay % 1000);
  return date.year;
}

}  // namespace

// Days in the first `years` Gregorian years, with a leap day every fourth year except centuries
// not divisible by 400: DaysInYears(4) is 1461 and DaysInYears(400) is 146097.
std::int64_t DaysInYears(std::int64_t years) {
  return years * 365 + years / 4 - years / 100 + years / 400;
}

int MonthOffset(int month) {
  return (month * 3057 - 3007) / 100;
}

// The weekday is computed from the date, and the milliseconds are scaled from the ptime's tick
// resolution, which drops anything finer than a millisecond.
void SplitTime(const pt::ptime& time, SYSTEMTIME& out) {
  const greg::date date = time.date();
  const pt::time_duration of = time.time_of_day();
  out.wYear = static_cast<std::uint16_t>(date.year());
  out.wMonth = static_cast<std::uint16_t>(date.month());
  out.wDayOfWeek = static_cast<std::uint16_t>(
      civil::WeekdayFromDays(civil::DaysFromCivil(date.year(), date.month(), date.day())));
  out.wDay = static_cast<std::uint16_t>(date.day());
  out.wHour = static_cast<std::uint16_t>(of.hours());
  out.wMinute = static_cast<std::uint16_t>(of.minutes());
  out.wSecond = static_cast<std::uint16_t>(of.seconds());
  out.wMilliseconds =
      static_cast<std::uint16_t>(of.fractional_seconds() * 1000 / pt::time_duration::ticks_per_second());
}

// Skips non-digits, then reads up to `limit` digits, or every digit when limit is below 1, and
// caps the value at 65535 so long runs cannot overflow. The cursor stops right after the digits,
// so repeated calls on "12/05/24" give 12, 5 and 24, then 0 at the end.
std::uint16_t ReadNumber(const char*& cursor, int limit) {
  while (*cursor != '\0' && !std::isdigit(static_cast<unsigned char>(*cursor))) ++cursor;
  std::uint32_t value = 0;
  for (int digits = 0; std::isdigit(static_cast<unsigned char>(*cursor)) && (limit < 1 || digits < limit);
       ++digits, ++cursor) {
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(*cursor - '0'), 65535);
  }
  return static_cast<std::uint16_t>(value);
}

// ---------------------------------------------------------------------------------------------------------
// Construction

TimeStamp::TimeStamp(std::time_t value, std::uint32_t milliseconds) {
  // When the conversion fails, the fields keep their initial values and the millisecond argument
  // is ignored.
  if (FillFromLocalTime(value)) millisecond = milliseconds;
}

TimeStamp::TimeStamp(const std::time_t* value, std::uint32_t milliseconds) {
  // A null pointer or a failed conversion marks hour, minute and second with kFailedTimeField; the
  // milliseconds are stored in either case.
  if (value == nullptr || !FillFromLocalTime(*value)) {
    hour = minute = second = kFailedTimeField;
  }
  millisecond = milliseconds;
}

TimeStamp::TimeStamp(const FILETIME& utc) {
  FromUtcFileTime(utc);
}

TimeStamp::TimeStamp(const SYSTEMTIME& time) {
  SetFields(time);
}

TimeStamp::TimeStamp(std::uint16_t dd, std::uint16_t mm, std::uint16_t yyyy, std::uint16_t hh,
                     std::uint16_t mi, std::uint16_t ss, std::uint32_t ms)
    : year(yyyy), month(mm), day(dd), hour(hh), minute(mi), second(ss), millisecond(ms) {}

TimeStamp::TimeStamp(const char* text) {
  Parse(text);
}

TimeStamp::TimeStamp(const char* dateText, const char* timeText) {
  // The date goes first because parsing it clears the time fields; a null or empty time text then
  // leaves them zero.
  ParseDate(dateText);
  ParseTime(timeText);
}

void TimeStamp::SetFields(const SYSTEMTIME& time) {
  year = time.wYear;
  month = time.wMonth;
  day = time.wDay;
  hour = time.wHour;
  minute = time.wMinute;
  second = time.wSecond;
  millisecond = time.wMilliseconds;
}

// The year is range-checked before it is narrowed to 16 bits; on failure no field changes, and the
// milliseconds are never touched here.
bool TimeStamp::FillFromLocalTime(std::time_t value) {
  std::tm fields{};
  if (!civil::LocalTimeOf(value, fields) || fields.tm_year + 1900 < 0 ||
      fields.tm_year + 1900 > std::numeric_limits<std::uint16_t>::max()) {
    return false;
  }
  year = static_cast<std::uint16_t>(fields.tm_year + 1900);
  month = static_cast<std::uint16_t>(fields.tm_mon + 1);
  day = static_cast<std::uint16_t>(fields.tm_mday);
  hour = static_cast<std::uint16_t>(fields.tm_hour);
  minute = static_cast<std::uint16_t>(fields.tm_min);
  second = static_cast<std::uint16_t>(fields.tm_sec);
  return true;
}

// tm_isdst follows the tm rule: positive for summer time, 0 for standard time, negative to let the
// library decide.
std::tm TimeStamp::ToTm(int isDst) const {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = isDst;
  return fields;
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

std::uint64_t TimeStamp::ToFileTimeMs() const {
  // A value with no date maps to the 1970 epoch, so ToUnixMs gives 0 for it; a failed zone or
  // FILETIME step gives 0.
  if (IsDateZero()) return systime::kMillisecondsFrom1601To1970;
  SYSTEMTIME local{};
  ToSystemTime(local);
  SYSTEMTIME utc{};
  FILETIME file{};
  if (!TzSpecificLocalTimeToSystemTime(local, utc) || !SystemTimeToFileTime(utc, file)) return 0;
  return systime::ToTicks(file) / systime::kTicksPerMillisecond;
}

std::int64_t TimeStamp::ToUnixMs() const {
  return static_cast<std::int64_t>(ToFileTimeMs()) -
         static_cast<std::int64_t>(systime::kMillisecondsFrom1601To1970);
}

void TimeStamp::FromFileTimeMs(std::uint64_t milliseconds) {
  // Counts whose tick product would overflow 64 bits are refused; these, like any failed
  // conversion, leave the value unchanged.
  if (milliseconds > std::numeric_limits<std::uint64_t>::max() / systime::kTicksPerMillisecond) return;
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (FileTimeToSystemTime(systime::FromTicks(milliseconds * systime::kTicksPerMillisecond), utc) &&
      SystemTimeToTzSpecificLocalTime(utc, local)) {
    SetFields(local);
  }
}

std::string TimeStamp::ToHexText() const {
  // Sixteen upper-case hex digits, zero-padded, which is the form FromHexText reads back.
  return FormatText("%016" PRIX64, ToFileTimeMs());
}

void TimeStamp::FromHexText(const char* text) {
  std::uint64_t value = 0;
  // Text of any length but 16, or text that does not start with a hex digit, leaves the value
  // unchanged.
  if (text != nullptr && std::strlen(text) == 16 && std::sscanf(text, "%16" SCNx64, &value) == 1) {
    FromFileTimeMs(value);
  }
}

void TimeStamp::ToSystemTime(SYSTEMTIME& out) const {
  out.wYear = year;
  out.wMonth = month;
  // TimeStamp keeps no weekday, so 0 is written.
  out.wDayOfWeek = 0;
  out.wDay = day;
  out.wHour = hour;
  out.wMinute = minute;
  out.wSecond = second;
  // The 32-bit millisecond is narrowed to the record's 16 bits.
  out.wMilliseconds = static_cast<std::uint16_t>(millisecond);
}

void TimeStamp::FromSystemTime(const SYSTEMTIME& in) {
  SetFields(in);
}

bool TimeStamp::ToFileTime(FILETIME& out) const {
  SYSTEMTIME fields{};
  ToSystemTime(fields);
  // No time-zone step: the fields are packed as they stand.
  return SystemTimeToFileTime(fields, out);
}

void TimeStamp::FromFileTime(const FILETIME& in) {
  SYSTEMTIME fields{};
  if (FileTimeToSystemTime(in, fields)) SetFields(fields);
}

bool TimeStamp::ToUtcFileTime(FILETIME& out) const {
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  ToSystemTime(local);
  // The fields are read as local time, and converted to UTC before packing.
  return TzSpecificLocalTimeToSystemTime(local, utc) && SystemTimeToFileTime(utc, out);
}

void TimeStamp::FromUtcFileTime(const FILETIME& in) {
  FILETIME local{};
  SYSTEMTIME fields{};
  if (FileTimeToLocalFileTime(in, local) && FileTimeToSystemTime(local, fields)) SetFields(fields);
}

TimeStamp TimeStamp::ToCurrentLocalBias() const {
  // A value with no date and a zero time comes back as it is. Otherwise it goes to UTC and back
  // through FromUtcFileTime, so the result carries the bias that call applies. If the UTC step
  // fails, the value is returned unchanged.
  if (IsDateZero() && hour == 0 && minute == 0 && second == 0) return *this;
  FILETIME utc{};
  if (!ToUtcFileTime(utc)) return *this;
  TimeStamp shifted(*this);
  shifted.FromUtcFileTime(utc);
  return shifted;
}

std::time_t TimeStamp::ToTimeT(int isDst) const {
  std::tm fields = ToTm(isDst);
  // The fields are read in the local zone, and isDst chooses how summer time is assumed.
  return civil::InstantOfLocalTime(fields);
}

std::time_t TimeStamp::ToTimeTUtc(int isDst) const {
  std::tm fields = ToTm(isDst);
  return civil::InstantOfUtcTime(fields);
}

std::int64_t TimeStamp::ToEpochMs() const {
  // Each part is checked on its own first, so that the first field out of range is the one reported, then
  // the day against its month; the exceptions are those of the Gregorian date types callers catch.
  if (day < 1 || day > 31) boost::throw_exception(greg::bad_day_of_month());
  if (month < 1 || month > 12) boost::throw_exception(greg::bad_month());
  if (year < 1400 || year > 9999) boost::throw_exception(greg::bad_year());
  if (day > civil::DaysInMonth(year, month)) {
    boost::throw_exception(greg::bad_day_of_month(std::string("Day of month is not valid for year")));
  }
  // Milliseconds since 1970-01-01 with no zone step: 1970-01-02 00:00:00.500 gives 86400500.
  return civil::DaysFromCivil(year, month, day) * kMillisecondsPerDay + hour * std::int64_t{3600000} +
         minute * std::int64_t{60000} + second * std::int64_t{1000} + millisecond;
}

void TimeStamp::FromEpochMs(std::int64_t milliseconds) {
  SYSTEMTIME fields{};
  const std::int64_t newYear = SplitMilliseconds(milliseconds, fields);
  // A year before 1, or one the 16-bit field cannot hold, leaves the value unchanged.
  if (newYear < 1 || newYear > std::numeric_limits<std::uint16_t>::max()) return;
  SetFields(fields);
}

void TimeStamp::SetUtcNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  SYSTEMTIME fields{};
  // UTC fields taken straight from the system clock, floored to whole milliseconds.
  SplitMilliseconds(std::chrono::floor<std::chrono::milliseconds>(now).count(), fields);
  SetFields(fields);
}

void TimeStamp::SetLocalNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  std::tm local{};
  civil::LocalTimeOf(seconds.count(), local);
  year = static_cast<std::uint16_t>(local.tm_year + 1900);
  month = static_cast<std::uint16_t>(local.tm_mon + 1);
  day = static_cast<std::uint16_t>(local.tm_mday);
  hour = static_cast<std::uint16_t>(local.tm_hour);
  minute = static_cast<std::uint16_t>(local.tm_min);
  second = static_cast<std::uint16_t>(local.tm_sec);
  // The milliseconds come from the same clock reading as the seconds, so the two parts agree.
  millisecond =
      static_cast<std::uint32_t>(std::chrono::floor<std::chrono::milliseconds>(now - seconds).count());
}

bool TimeStamp::SetSystemLocalTime() const {
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  ToSystemTime(local);
  // Milliseconds are dropped because the setter takes whole seconds.
  local.wMilliseconds = 0;
  if (!TzSpecificLocalTimeToSystemTime(local, utc)) return false;
  const std::time_t seconds = static_cast<std::time_t>(systime::UnixSecondsOf(utc));
  std::lock_guard<std::mutex> guard(g_clockSetterLock);
  // The lock stays held during the call, so SetClockSetter cannot replace the function while it
  // runs.
  return ClockSetter()(seconds);
}

void TimeStamp::SetClockSetter(std::function<bool(std::time_t)> setter) {
  std::lock_guard<std::mutex> guard(g_clockSetterLock);
  // From here on, every SetSystemLocalTime call goes through the new function.
  ClockSetter() = std::move(setter);
}

bool TimeStamp::IsDaylightSaving() const {
  // True when reading the fields as standard time and letting the library decide give different
  // instants.
  return ToTimeT(0) != ToTimeT(-1);
}

std::uint16_t TimeStamp::TimeZoneMinutes() {
  // Standard-time offset in minutes west of UTC, narrowed to 16 bits.
  return static_cast<std::uint16_t>(civil::StandardTimeMinutesWest());
}

// ---------------------------------------------------------------------------------------------------------
// Calendar

std::uint32_t TimeStamp::DayNumber() const {
  // A cleared date is day number 0, which FromDayNumber turns back into a cleared date.
  if (IsDateZero()) return 0;
  // A month beyond 1..12 is carried into the year (13 is January of the next year).
  const std::int64_t months = static_cast<std::int64_t>(year) * 12 + month - 1;
  // Month 0 of 2024 is 24287 months, which gives December 2023.
  const std::int64_t days = civil::DaysFromCivil(
      FloorDivide(months, 12), static_cast<unsigned>(months - FloorDivide(months, 12) * 12 + 1), day);
  // Day numbers count 0001-01-01 as day 1.
  return static_cast<std::uint32_t>(days - DayZero());
}

std::uint32_t TimeStamp::SetDate(std::uint16_t newDay, std::uint16_t newMonth, std::uint16_t newYear) {
  day = newDay;
  month = newMonth;
  year = newYear;
  // The fields are stored unchecked, and their day number is returned: 0 when all three are zero.
  return DayNumber();
}

void TimeStamp::FromDayNumber(std::uint32_t dayNumber) {
  if (dayNumber == 0) {
    ClearDate();
    return;
  }
  // The inverse of DayNumber for real dates: 1 gives 0001-01-01.
  const civil::Date date = civil::CivilFromDays(DayZero() + dayNumber);
  year = static_cast<std::uint16_t>(date.year);
  month = static_cast<std::uint16_t>(date.month);
  day = static_cast<std::uint16_t>(date.day);
}

std::uint32_t TimeStamp::HourNumber() const {
  // Hours since the start of day 0; a cleared date gives just the hour.
  return DayNumber() * 24 + hour;
}

std::uint32_t TimeStamp::SecondsOfDay() const {
  // 01:02:03 gives 3723.
  return hour * 3600u + minute * 60u + second;
}

void TimeStamp::SetSecondsOfDay(std::uint32_t seconds) {
  // 3723 gives 01:02:03; 86400 or more gives an hour of 24 or above, which is kept as it is.
  hour = static_cast<std::uint16_t>(seconds / 3600);
  minute = static_cast<std::uint16_t>(seconds % 3600 / 60);
  second = static_cast<std::uint16_t>(seconds % 60);
}

bool TimeStamp::IsValidDate() const {
  // The day is checked against the real length of the month, leap years included.
  return civil::IsRealDate(year, month, day);
}

bool TimeStamp::IsValidTime() const {
  return hour <= 23 && minute <= 59 && second <= 59 && millisecond <= 999;
}

bool TimeStamp::IsDateZero() const {
  // Only all three at zero count; a zero day on its own does not.
  return day == 0 && month == 0 && year == 0;
}

bool TimeStamp::IsTimeZero() const {
  // Milliseconds are not considered.
  return hour == 0 && minute == 0 && second == 0;
}

bool TimeStamp::IsDateNot99() const {
  return day != 99 && month != 99 && year != 99;
}

bool TimeStamp::IsTime99() const {
  return hour == 99 && minute == 99 && second == 99;
}

void TimeStamp::ClearDate() {
  year = month = day = 0;
}

void TimeStamp::ClearTime() {
  hour = minute = second = 0;
  millisecond = 0;
}

void TimeStamp::Clear() {
  ClearDate();
  ClearTime();
}

void TimeStamp::CopyDate(const TimeStamp& other) {
  year = other.year;
  month = other.month;
  day = other.day;
}

void TimeStamp::CopyTime(const TimeStamp& other) {
  hour = other.hour;
  minute = other.minute;
  second = other.second;
  millisecond = other.millisecond;
}

// ---------------------------------------------------------------------------------------------------------
// Text output

std::string TimeStamp::FormatDate(int dayFirst) const {
  // Empty for a cleared date, an impossible one, or one in kNoDateYear; dayFirst chooses 05-03
  // over 03-05 for 5 March, followed by the short year.
  if (IsDateZero() || !IsValidDate() || year == kNoDateYear) return std::string();
  return dayFirst != 0 ? FormatText("%.2d-%.2d-%.2d", day, month, civil::ShortYear(year))
                       : FormatText("%.2d-%.2d-%.2d", month, day, civil::ShortYear(year));
}

int TimeStamp::FormatDate(Text& out, int dayFirst) const {
  // Goes through CopyResult, as the other fixed-buffer overloads do.
  return CopyResult(out, FormatDate(dayFirst));
}

std::string TimeStamp::FormatTime(int withMilliseconds) const {
  if (!IsValidTime()) return std::string();
  // The whole time is checked, so a bad millisecond gives empty text even when milliseconds are
  // not shown.
  return withMilliseconds != 0
             ? FormatText("%.2d:%.2d:%.2d.%03d", hour, minute, second, static_cast<int>(millisecond))
             : FormatText("%.2d:%.2d:%.2d", hour, minute, second);
}

int TimeStamp::FormatTime(Text& out, int withMilliseconds) const {
  return CopyResult(out, FormatTime(withMilliseconds));
}

std::string TimeStamp::FormatDateTime(int dayFirst, int withMilliseconds) const {
  const std::string date = FormatDate(dayFirst);
  const std::string time = FormatTime(withMilliseconds);
  // Empty unless both parts are non-empty, so an invalid time also drops a valid date.
  if (date.empty() || time.empty()) return std::string();
  return date + " " + time;
}

std::string TimeStamp::FormatDateLocale(int monthName) const {
  if (IsDateZero() || !IsValidDate()) return std::string();
  const std::tm fields = ToTm(0);
  if (monthName != 0) return FormatTimeInUserLocale("%d-%b-%y", fields, kTextSize);
  const std::string userForm = FormatTimeInUserLocale("%x", fields, kTextSize);
  const char* cursor = userForm.c_str();
  // The locale's short form of this same date is probed. When its first number equals the day, the
  // fixed day-first form is used; otherwise month/day/year with slashes.
  if (ReadNumber(cursor, 0) == day) return FormatDate(1);
  return FormatText("%.2d/%.2d/%.2d", month, day, civil::ShortYear(year));
}

int TimeStamp::FormatDateLocale(Text& out, int monthName) const {
  return CopyResult(out, FormatDateLocale(monthName));
}

std::string TimeStamp::FormatTimeLocale() const {
  // Where the locale's prefix is "1", the locale gives a 12-hour time of hours and minutes without
  // a validity check; elsewhere a fixed 24-hour form with seconds is used.
  if (UserCountryIsOne()) return FormatTimeInUserLocale("%I:%M %p", ToTm(0), kTextSize);
  if (!IsValidTime()) return std::string();
  return FormatText("%.2d:%.2d:%.2d", hour, minute, second);
}

int TimeStamp::FormatTimeLocale(Text& out) const {
  return CopyResult(out, FormatTimeLocale());
}

std::string TimeStamp::FormatDateSystem(std::uint32_t flags) const {
  TimeStamp shown(*this);
  // A cleared date shows today's date.
  if (IsDateZero()) shown.CopyDate(Today());
  const char* picture = (flags & DATE_LONGDATE) != 0 ? "%A, %d %B %Y" : "%x";
  return FormatTimeInUserLocale(picture, shown.ToTm(0), kSystemDateSize);
}

int TimeStamp::FormatDateSystem(char (&out)[kSystemDateSize], std::uint32_t flags) const {
  return CopyResult(out, FormatDateSystem(flags));
}

std::string TimeStamp::FormatTimeSystem(std::uint32_t flags) const {
  TimeStamp shown(*this);
  // A zero time shows the current time, milliseconds included.
  if (IsTimeZero()) shown.CopyTime(Today());
  // Either no-seconds flag drops the seconds, and TIME_FORCE24HOURFORMAT picks the fixed 24-hour
  // pictures over the locale's %X or %R.
  const bool withSeconds = (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) == 0;
  const char* picture = (flags & TIME_FORCE24HOURFORMAT) != 0 ? (withSeconds ? "%H:%M:%S" : "%H:%M")
                                                              : (withSeconds ? "%X" : "%R");
  return FormatTimeInUserLocale(picture, shown.ToTm(0), kSystemTimeSize);
}

int TimeStamp::FormatTimeSystem(char (&out)[kSystemTimeSize], std::uint32_t flags) const {
  return CopyResult(out, FormatTimeSystem(flags));
}

std::string TimeStamp::ToLocaleDateText() const {
  if (IsDateZero() || !IsValidDate()) return std::string();
  return FormatTimeInUserLocale("%x", ToTm(0), 100);
}

std::string TimeStamp::ToIsoText() const {
  // No validity check: the fields print as stored, and FromIsoText reads this layout back.
  return FormatText("%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                    static_cast<int>(millisecond));
}

std::string TimeStamp::ToIsoUtcText() const {
  SYSTEMTIME utc{};
  // Floored to whole seconds, so 23:59:59.500 UTC on 1969-12-31 still prints second 59; a cleared
  // date prints the 1970 epoch.
  if (!systime::UnixSecondsToSystemTime(FloorDivide(ToUnixMs(), 1000), 0, utc)) return std::string();
  return FormatText("%04d%02d%02dT%02d%02d%02dZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
                    utc.wSecond);
}

// ---------------------------------------------------------------------------------------------------------
// Text input

bool TimeStamp::ParseDateInOrder(const char* text, bool dayFirst, int shortYearLimit) {
  // Null or empty text clears both date and time and fails.
  if (text == nullptr || *text == '\0') {
    Clear();
    return false;
  }
  const char* cursor = text;
  const std::uint16_t firstNumber = ReadNumber(cursor, 0);
  const std::uint16_t secondNumber = ReadNumber(cursor, 0);
  // True when the text held only two numbers; a year then missing defaults to the current one.
  const bool endsAfterMonth = *cursor == '\0';
  std::uint16_t newYear = ReadNumber(cursor, 0);
  day = dayFirst ? firstNumber : secondNumber;
  month = dayFirst ? secondNumber : firstNumber;

  const TimeStamp today = Today();
  // A missing day or month reads as 0 and takes today's value, so "5" alone, read day first, gives
  // day 5 of the current month and year.
  if (day == 0) day = today.day;
  if (month == 0) month = today.month;
  if (newYear == 0 && endsAfterMonth) newYear = today.year;
  // With limit 1000, "12/05/24" gives 2024, while "12/05/" reads year 0 with text after the month
  // and becomes 2000.
  year = static_cast<std::uint16_t>(ShortYearParsed(newYear, shortYearLimit));
  ClearTime();
  // The time is zeroed either way; the result only says whether the date is real.
  return IsValidDate();
}

bool TimeStamp::ParseDate(const char* text) {
  // Read day first, with every year below 1000 windowed.
  return ParseDateInOrder(text, true, 1000);
}

bool TimeStamp::ParseDateLocale(const char* text) {
  // 1 February 2000 is formatted in the locale's short form: a first number of 1 means the day
  // comes first.
  const TimeStamp probe(1, 2, 2000, 0, 0, 0);
  const std::string userForm = FormatTimeInUserLocale("%x", probe.ToTm(0), kTextSize);
  const char* cursor = userForm.c_str();
  const bool dayFirst = ReadNumber(cursor, 0) == 1;
  return ParseDateInOrder(text, dayFirst, 1901);
}

bool TimeStamp::ParseTime(const char* text) {
  if (text == nullptr || *text == '\0') {
    ClearTime();
    // Empty time text is accepted as midnight.
    return true;
  }
  const char* cursor = text;
  hour = ReadNumber(cursor, 0);
  minute = ReadNumber(cursor, 0);
  second = ReadNumber(cursor, 0);
  // At most three digits are read, so ".5" gives 5 and ".12345" gives 123.
  millisecond = ReadNumber(cursor, 3);
  // The fields are stored even when this check fails.
  return hour <= 23 && minute <= 59 && second <= 59 && millisecond < 1000;
}

bool TimeStamp::ParseTime12(const char* text) {
  if (text == nullptr || *text == '\0') {
    ClearTime();
    return true;
  }
  // An a or A anywhere marks AM and wins over p or P, and an m or M without either rejects the
  // text.
  const bool am = ContainsAnyOf(text, "aA");
  const bool pm = !am && ContainsAnyOf(text, "pP");
  if (!am && !pm && ContainsAnyOf(text, "mM")) return false;
  const char* cursor = text;
  const std::uint16_t newHour = ReadNumber(cursor, 0);
  const std::uint16_t newMinute = ReadNumber(cursor, 0);
  if (am || pm) {
    if (newHour > 12) return false;
    // 12 AM becomes hour 0, 12 PM hour 12 and 1 PM hour 13.
    hour = static_cast<std::uint16_t>((newHour == 12 ? 0 : newHour) + (pm ? 12 : 0));
    minute = newMinute;
    second = 0;
  } else {
    hour = newHour;
    minute = newMinute;
    // Without a marker the text is read as 24-hour time with seconds.
    second = ReadNumber(cursor, 0);
  }
  // The millisecond field keeps its old value and still counts in IsValidTime.
  return IsValidTime();
}

bool TimeStamp::Parse(const char* text) {
  std::istringstream words(text != nullptr ? text : "");
  std::string dateWord;
  std::string timeWord;
  // Only the first two whitespace-separated words are used, date then time; a missing time word
  // parses as midnight.
  words >> dateWord >> timeWord;
  if (!ParseDate(dateWord.c_str())) return false;
  return ParseTime(timeWord.c_str());
}

int TimeStamp::FromIsoText(const char* text) {
  if (text == nullptr) return 0;
  // Fields start from the current values, so a shorter text changes only its leading fields:
  // "2024-05" sets year and month, keeps the rest, and returns 2.
  int fields[7] = {year, month, day, hour, minute, second, static_cast<int>(millisecond)};
  const int read = std::sscanf(text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", &fields[0], &fields[1], &fields[2],
                               &fields[3], &fields[4], &fields[5], &fields[6]);
  // When sscanf gives 0 or EOF, every field stays unchanged.
  if (read <= 0) return 0;
  year = static_cast<std::uint16_t>(fields[0]);
  month = static_cast<std::uint16_t>(fields[1]);
  day = static_cast<std::uint16_t>(fields[2]);
  hour = static_cast<std::uint16_t>(fields[3]);
  minute = static_cast<std::uint16_t>(fields[4]);
  second = static_cast<std::uint16_t>(fields[5]);
  millisecond = static_cast<std::uint32_t>(fields[6]);
  return read;
}

void TimeStamp::FromIsoUtcText(const char* text) {
  // Text of 14 characters or fewer is ignored; otherwise the last character is dropped, whatever
  // it is.
  if (text == nullptr || std::strlen(text) <= 14) return;
  const std::string basic(text, std::strlen(text) - 1);  // without the closing "Z"
  try {
    // The parsed time is taken as UTC and turned into local fields through FromFileTimeMs.
    const pt::ptime utc = pt::from_iso_string(basic);
    if (utc.is_special()) throw std::invalid_argument("not a time");
    const greg::date date = utc.date();
    const std::int64_t days = civil::DaysFromCivil(date.year(), date.month(), date.day());
    // Milliseconds since 1970, then moved to the 1601 base.
    const std::int64_t sinceEpoch = days * kMillisecondsPerDay + utc.time_of_day().total_milliseconds();
    FromFileTimeMs(static_cast<std::uint64_t>(
        sinceEpoch + static_cast<std::int64_t>(systime::kMillisecondsFrom1601To1970)));
  } catch (const std::exception&) {
    // Any parse failure, such as a special value like not-a-date-time, is logged, and the value
    // stays unchanged.
    QIV_DEBUG_LOCATION("[TSS] Failed to parse ISO time string %s", text);
  }
}
