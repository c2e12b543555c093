#pragma once
// The date-and-time value of the runtime library: a broken-down calendar time with milliseconds, normally
// local time. It converts between the Windows time records, time_t, milliseconds since 1601-01-01 UTC (the
// form the logger, the asynchronous sender and the media frames store and compare), milliseconds since
// 1970-01-01, day numbers and a family of text forms.
//
// A stamp whose year, month and day are all 0 has no date (the default value). The layout (seven fields,
// 16 bytes) is part of the media frames' stream form.
//
// Locale-dependent forms use the user's default locale (from the environment) through locale objects; the
// process-wide locale is never changed, so every operation may run on any thread.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <platform/system_time.h>

using platform::FILETIME;
using platform::SYSTEMTIME;

// Flags of the system date and time forms.
constexpr std::uint32_t DATE_SHORTDATE = 0x1;
constexpr std::uint32_t DATE_LONGDATE = 0x2;
constexpr std::uint32_t TIME_NOMINUTESORSECONDS = 0x1;
constexpr std::uint32_t TIME_NOSECONDS = 0x2;
constexpr std::uint32_t TIME_NOTIMEMARKER = 0x4;
constexpr std::uint32_t TIME_FORCE24HOURFORMAT = 0x8;

// Calendar arithmetic behind the day numbers (0001-01-01 is day 1).
// Days of the years 1..n.
std::int64_t DaysInYears(std::int64_t years);
// Days before `month` when February is counted as 30 days.
int MonthOffset(int month);

// Breaks a boost time point into a record in SYSTEMTIME order (millisecond = microseconds / 1000).
void SplitTime(const boost::posix_time::ptime& time, SYSTEMTIME& out);

class TimeStamp {
 public:
  static constexpr std::size_t kTextSize = 32;
  static constexpr std::size_t kSystemDateSize = 64;
  static constexpr std::size_t kSystemTimeSize = 16;
  using Text = char[kTextSize];

  TimeStamp() = default;
  // Local time of `value`; all fields 0 when it cannot be converted.
  TimeStamp(std::time_t value, std::uint32_t milliseconds);
  // Local time of `*value`; when it cannot be converted, no date and hour, minute and second 65535.
  TimeStamp(const std::time_t* value, std::uint32_t milliseconds);
  // Local time of a UTC FILETIME, shifted by the current offset from UTC.
  explicit TimeStamp(const FILETIME& utc);
  explicit TimeStamp(const SYSTEMTIME& time);
  TimeStamp(std::uint16_t day, std::uint16_t month, std::uint16_t year, std::uint16_t hour,
            std::uint16_t minute, std::uint16_t second, std::uint32_t millisecond = 0);
  // All 0, then Parse.
  explicit TimeStamp(const char* text);
  // All 0, then ParseDate of the first text and ParseTime of the second.
  TimeStamp(const char* dateText, const char* timeText);

  bool operator==(const TimeStamp&) const = default;

  // Conversions.
  // Milliseconds since 1601-01-01 UTC of this local stamp (the rules of its date); the 1970 epoch for a
  // stamp without date; 0 when it cannot be converted.
  std::uint64_t ToFileTimeMs() const;
  std::int64_t ToUnixMs() const;
  // Sets all fields to the local time of `milliseconds` since 1601-01-01 UTC; unchanged when the value is
  // out of range.
  void FromFileTimeMs(std::uint64_t milliseconds);
  // ToFileTimeMs as 16 upper-case hex digits, and back from exactly 16.
  std::string ToHexText() const;
  void FromHexText(const char* text);
  void ToSystemTime(SYSTEMTIME& out) const;
  void FromSystemTime(const SYSTEMTIME& in);
  // Without any time-zone step.
  bool ToFileTime(FILETIME& out) const;
  void FromFileTime(const FILETIME& in);
  bool ToUtcFileTime(FILETIME& out) const;
  void FromUtcFileTime(const FILETIME& in);
  // The stamp taken to UTC by the rules of its date and back with the offset in force now.
  TimeStamp ToCurrentLocalBias() const;
  std::time_t ToTimeT(int isDst = -1) const;
  std::time_t ToTimeTUtc(int isDst = 0) const;
  // Milliseconds since 1970-01-01 00:00 of the fields as they are. Throws boost::gregorian::bad_day_of_month,
  // bad_month or bad_year for a day, month or year (1400..9999) out of range.
  std::int64_t ToEpochMs() const;
  void FromEpochMs(std::int64_t milliseconds);
  void SetUtcNow();
  void SetLocalNow();
  // Sets the computer's local clock to this stamp (millisecond 0).
  bool SetSystemLocalTime() const;
  bool IsDaylightSaving() const;
  // Minutes west of UTC of standard time, as a 16-bit value (a zone east of UTC gives 65536 - minutes).
  static std::uint16_t TimeZoneMinutes();

  // Calendar.
  std::uint32_t DayNumber() const;
  std::uint32_t SetDate(std::uint16_t day, std::uint16_t month, std::uint16_t year);
  void FromDayNumber(std::uint32_t dayNumber);
  std::uint32_t HourNumber() const;
  std::uint32_t SecondsOfDay() const;
  void SetSecondsOfDay(std::uint32_t seconds);
  bool IsValidDate() const;
  bool IsValidTime() const;
  bool IsDateZero() const;
  bool IsTimeZero() const;
  bool IsDateNot99() const;
  bool IsTime99() const;
  void ClearDate();
  void ClearTime();
  void Clear();
  void CopyDate(const TimeStamp& other);
  void CopyTime(const TimeStamp& other);

  // Text output: the buffer forms answer 1, or 0 with an empty text on the failures named.
  // "%.2d-%.2d-%.2d" day first or month first, with the short year; fails without a valid date or for 9999.
  int FormatDate(Text& out, int dayFirst) const;
  std::string FormatDate(int dayFirst) const;
  // "hh:mm:ss.mmm" or "hh:mm:ss"; fails for an invalid time.
  int FormatTime(Text& out, int withMilliseconds) const;
  std::string FormatTime(int withMilliseconds) const;
  std::string FormatDateTime(int dayFirst, int withMilliseconds) const;
  // With the flag the user's "dd-MMM-yy" form; without it numbers in the order of the user's short date.
  // Fails without a valid date.
  int FormatDateLocale(Text& out, int monthName) const;
  std::string FormatDateLocale(int monthName) const;
  // 12-hour "hh:mm tt" in a locale whose country code is 1, else "hh:mm:ss".
  int FormatTimeLocale(Text& out) const;
  std::string FormatTimeLocale() const;
  // The user's date and time forms with the DATE_ and TIME_ flags; the current date (time) when the
  // stamp's date (time) is all 0.
  int FormatDateSystem(char (&out)[kSystemDateSize], std::uint32_t flags) const;
  std::string FormatDateSystem(std::uint32_t flags) const;
  int FormatTimeSystem(char (&out)[kSystemTimeSize], std::uint32_t flags) const;
  std::string FormatTimeSystem(std::uint32_t flags) const;
  // The user's short date form; empty without a valid date.
  std::string ToLocaleDateText() const;
  // "YYYY-MM-DDThh:mm:ss.mmm".
  std::string ToIsoText() const;
  // Basic ISO 8601 form of the UTC time in whole seconds, "YYYYMMDDThhmmssZ".
  std::string ToIsoUtcText() const;

  // Text input.
  bool ParseDate(const char* text);
  bool ParseDateLocale(const char* text);
  bool ParseTime(const char* text);
  bool ParseTime12(const char* text);
  bool Parse(const char* text);
  // Reads "%04d-%02d-%02dT%02d:%02d:%02d.%03d"; answers how many numbers were read.
  int FromIsoText(const char* text);
  // Reads the ToIsoUtcText form (with optional fractional seconds); logs and keeps the stamp on a text it
  // cannot read.
  void FromIsoUtcText(const char* text);

  // Tests: replaces what sets the system clock (seconds since 1970 UTC; true on success).
  static void SetClockSetter(std::function<bool(std::time_t)> setter);

  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint32_t millisecond = 0;

 private:
  void SetFields(const SYSTEMTIME& time);
  bool FillFromLocalTime(std::time_t value);
  std::tm ToTm(int isDst) const;
  bool ParseDateInOrder(const char* text, bool dayFirst, int shortYearLimit);
};

// The digit reader of the parsers: skips every non-digit, reads at most `limit` digits (all when below 1)
// and leaves the cursor after them. A value above 65535 reads as 65535.
std::uint16_t ReadNumber(const char*& cursor, int limit);

static_assert(sizeof(TimeStamp) == 16, "the stamp's layout is part of the media frames' stream form");
static_assert(offsetof(TimeStamp, millisecond) == 12);
