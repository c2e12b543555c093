/*
 * Tests TimeStamp, a broken-down local date and time with day, month, year, hour, minute, second
 * and millisecond fields. It is exercised through constructors, counts since 1601 and 1970,
 * time_t, file times, hex, ISO and locale texts, parsers, day numbers and validity checks. The
 * process time zone is fixed to central European rules with daylight saving, and the locale to C,
 * before any static stamp is built. That makes local conversions and locale forms give the same
 * numbers on every machine. kSummer and kWinter lie on either side of the daylight-saving switch,
 * with their expected UTC millisecond counts.
 */
#include "runtime/TimeStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <ostream>
#include <thread>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <platform/civil_time.h>

#include "LogCapture.h"

// Central European time with its daylight-saving rules, and the C locale, before anything reads them.
const bool g_zoneAndLocaleFixed = [] {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::setenv("LC_ALL", "C", 1);
  // Applies TZ now. This initialiser is defined above kSummer and kWinter, so in this file it runs
  // before they are built.
  tzset();
  return true;
}();

// gtest finds this overload by argument-dependent lookup and prints failing stamps as ISO text.
void PrintTo(const TimeStamp& stamp, std::ostream* out) {
  *out << stamp.ToIsoText();
}

namespace {

// The default stamp converts to this count, and ToUnixMs is always ToFileTimeMs minus this value.
constexpr std::uint64_t kEpoch1970 = 11644473600000ull;
// 2016-07-01 12:00 CEST (10:00 UTC) and 2016-01-15 12:00 CET (11:00 UTC).
const TimeStamp kSummer(1, 7, 2016, 12, 0, 0);
// Both constants are local times, so the zone offset (2 hours in summer, 1 in winter) separates
// their fields from the UTC counts below.
const TimeStamp kWinter(15, 1, 2016, 12, 0, 0);
constexpr std::uint64_t kSummerMs = 13111840800000ull;
constexpr std::uint64_t kWinterMs = 13097329200000ull;

// A date at midnight with millisecond 0; the casts narrow int into the 16-bit fields.
TimeStamp Date(int day, int month, int year) {
  return TimeStamp(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month),
                   static_cast<std::uint16_t>(year), 0, 0, 0);
}

TimeStamp TodayStamp() {
  TimeStamp today;
  today.SetLocalNow();
  return today;
}

TEST(TimeStampConstruction, FromTimeT) {
  const std::time_t summer = 1467367200;  // 2016-07-01 10:00 UTC
  // The time_t is read as UTC and shown in local summer time (10:00 plus 2 hours), and the second
  // argument becomes the millisecond.
  EXPECT_EQ(TimeStamp(summer, 5), TimeStamp(1, 7, 2016, 12, 0, 0, 5));
  EXPECT_EQ(TimeStamp(&summer, 5), TimeStamp(1, 7, 2016, 12, 0, 0, 5));
  // A null pointer gives a zero date with every time field at 65535, yet the millisecond is still
  // taken.
  EXPECT_EQ(TimeStamp(static_cast<const std::time_t*>(nullptr), 7),
            TimeStamp(0, 0, 0, 65535, 65535, 65535, 7));
}

TEST(TimeStampConstruction, FromSystemTimeAndTexts) {
  // The fields follow the SYSTEMTIME order: year, month, day of week, day, hour, minute, second,
  // millisecond. The day of week is dropped on the way in and written back as 0.
  const SYSTEMTIME fields{2005, 3, 4, 7, 13, 45, 10, 250};
  EXPECT_EQ(TimeStamp(fields), TimeStamp(7, 3, 2005, 13, 45, 10, 250));
  SYSTEMTIME back{};
  TimeStamp(fields).ToSystemTime(back);
  EXPECT_EQ(back.wDayOfWeek, 0);
  EXPECT_EQ(back.wMilliseconds, 250);

  EXPECT_EQ(TimeStamp("07.03.2005 13:45:10.250"), TimeStamp(7, 3, 2005, 13, 45, 10, 250));
  EXPECT_EQ(TimeStamp("07.03.2005", "13:45:10"), TimeStamp(7, 3, 2005, 13, 45, 10));
}

// An invalid month or hour converts to 0, so ToUnixMs then gives minus kEpoch1970.
TEST(TimeStampConversion, MillisecondsSince1601) {
  struct Case {
    TimeStamp stamp;
    std::uint64_t fileTimeMs;
  } cases[] = {
      {TimeStamp(), kEpoch1970},
      {kSummer, kSummerMs},
      {kWinter, kWinterMs},
      {TimeStamp(1, 7, 2016, 12, 0, 0, 999), kSummerMs + 999},
      {Date(1, 13, 2016), 0},                // no such month
      {TimeStamp(1, 7, 2016, 24, 0, 0), 0},  // no such hour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp.ToIsoText());
    EXPECT_EQ(c.stamp.ToFileTimeMs(), c.fileTimeMs);
    EXPECT_EQ(c.stamp.ToUnixMs(),
              static_cast<std::int64_t>(c.fileTimeMs) - static_cast<std::int64_t>(kEpoch1970));
  }
  // Round trips include a leap-day stamp at the last millisecond of the day.
  for (const TimeStamp& stamp : {kSummer, kWinter, TimeStamp(29, 2, 2024, 23, 59, 59, 999)}) {
    TimeStamp back;
    back.FromFileTimeMs(stamp.ToFileTimeMs());
    EXPECT_EQ(back, stamp);
  }
}

TEST(TimeStampConversion, FromFileTimeMsKeepsStampForValuesOutOfRange) {
  TimeStamp stamp = kSummer;
  stamp.FromFileTimeMs(~0ull);
  EXPECT_EQ(stamp, kSummer);
  // This count times 10000 ticks reaches 2^63, just beyond the signed 64-bit range. Like ~0 it is
  // refused and the stamp is left unchanged.
  stamp.FromFileTimeMs(0x8000000000000000ull / 10000);
  EXPECT_EQ(stamp, kSummer);
}

TEST(TimeStampConversion, HexText) {
  EXPECT_EQ(kSummer.ToHexText(), "00000BECD69CFD00");
  EXPECT_EQ(TimeStamp().ToHexText(), "00000A9730B66800");

  TimeStamp read;
  read.FromHexText("00000BECD69CFD00");
  EXPECT_EQ(read, kSummer);
  // Refused in turn: 15 digits, 17 digits, empty text and non-hex characters; each leaves the
  // stamp unchanged.
  for (const char* refused : {"0000BECD69CFD00", "000000BECD69CFD00", "", "ZZZZZZZZZZZZZZZZ"}) {
    SCOPED_TRACE(refused);
    TimeStamp unchanged = kWinter;
    unchanged.FromHexText(refused);
    EXPECT_EQ(unchanged, kWinter);
  }
  TimeStamp unchanged = kWinter;
  unchanged.FromHexText(nullptr);
  EXPECT_EQ(unchanged, kWinter);
}

TEST(TimeStampConversion, FileTimesWithAndWithoutZone) {
  FILETIME file{};
  // The file-time origin is 1601-01-01 00:00, so it gives 0 ticks.
  ASSERT_TRUE(TimeStamp(1, 1, 1601, 0, 0, 0).ToFileTime(file));
  EXPECT_EQ(platform::systime::ToTicks(file), 0u);
  ASSERT_TRUE(kSummer.ToFileTime(file));
  // ToFileTime stores the local fields as they are: the summer UTC count plus 2 hours, times 10000
  // ticks per millisecond.
  EXPECT_EQ(platform::systime::ToTicks(file), (kSummerMs + 2 * 3600 * 1000) * 10000);
  TimeStamp plain;
  plain.FromFileTime(file);
  EXPECT_EQ(plain, kSummer);

  ASSERT_TRUE(kSummer.ToUtcFileTime(file));
  EXPECT_EQ(platform::systime::ToTicks(file), kSummerMs * 10000);
  // An invalid date and a year before 1601 are both refused with false.
  EXPECT_FALSE(Date(30, 2, 2016).ToUtcFileTime(file));
  EXPECT_FALSE(TimeStamp(1, 1, 1600, 0, 0, 0).ToFileTime(file));
}

// A UTC value is shown with the offset in force now, not the one of its own date.
TEST(TimeStampConversion, UtcFileTimeTakesTheCurrentOffset) {
  FILETIME summerUtc{};
  ASSERT_TRUE(kSummer.ToUtcFileTime(summerUtc));
  // The offset in force while the test runs is 1 or 2 hours under the fixed zone, depending on
  // today's date.
  const int offsetNowHours = static_cast<int>(platform::civil::CurrentUtcOffsetSeconds() / 3600);
  ASSERT_TRUE(offsetNowHours == 1 || offsetNowHours == 2);
  const TimeStamp shown(summerUtc);
  EXPECT_EQ(shown, TimeStamp(1, 7, 2016, static_cast<std::uint16_t>(10 + offsetNowHours), 0, 0));
  EXPECT_EQ(kSummer.ToCurrentLocalBias(), shown);
  // A default stamp comes back unchanged.
  EXPECT_EQ(TimeStamp().ToCurrentLocalBias(), TimeStamp());
}

TEST(TimeStampConversion, TimeT) {
  EXPECT_EQ(kSummer.ToTimeT(-1), 1467367200);
  // The fields read as UTC give 7200 seconds more than the local reading (1467374400 -
  // 1467367200), the summer offset of 2 hours.
  EXPECT_EQ(kSummer.ToTimeTUtc(0), 1467374400);
  EXPECT_TRUE(kSummer.IsDaylightSaving());
  EXPECT_FALSE(kWinter.IsDaylightSaving());
  EXPECT_EQ(TimeStamp::TimeZoneMinutes(), 65476);  // 60 minutes east of UTC
}

// ToEpochMs reads the fields as UTC and goes below zero before 1970, down to year 1400.
TEST(TimeStampConversion, EpochMilliseconds) {
  struct Case {
    TimeStamp stamp;
    std::int64_t epochMs;
  } cases[] = {
      {TimeStamp(1, 1, 1970, 0, 0, 0), 0},
      {TimeStamp(29, 2, 2016, 12, 0, 0), 1456747200000},
      {TimeStamp(31, 12, 1969, 23, 59, 59, 999), -1},
      {TimeStamp(1, 1, 1400, 0, 0, 0), -17987443200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp.ToIsoText());
    EXPECT_EQ(c.stamp.ToEpochMs(), c.epochMs);
    TimeStamp back;
    back.FromEpochMs(c.epochMs);
    EXPECT_EQ(back, c.stamp);
  }
}

// Boost gregorian accepts years 1400 to 9999. The day is checked before the month and the month
// before the year, so 32.13.1399 fails on its day and 1.0.1399 on its month.
TEST(TimeStampConversion, EpochMillisecondsRefuseFieldsInCheckOrder) {
  using namespace boost::gregorian;
  EXPECT_THROW(Date(30, 2, 2016).ToEpochMs(), bad_day_of_month);
  EXPECT_THROW(Date(0, 1, 2016).ToEpochMs(), bad_day_of_month);
  EXPECT_THROW(Date(1, 13, 2016).ToEpochMs(), bad_month);
  EXPECT_THROW(Date(1, 1, 1399).ToEpochMs(), bad_year);
  EXPECT_THROW(Date(32, 13, 1399).ToEpochMs(), bad_day_of_month);
  EXPECT_THROW(Date(1, 0, 1399).ToEpochMs(), bad_month);
  EXPECT_THROW(Date(1, 1, 10000).ToEpochMs(), bad_year);
}

TEST(TimeStampConversion, SetSystemLocalTimeUsesTheClockSetter) {
  std::vector<std::time_t> set;
  // The setter takes the place of the real clock call and records the seconds it is given.
  TimeStamp::SetClockSetter([&](std::time_t seconds) {
    set.push_back(seconds);
    return true;
  });
  EXPECT_TRUE(TimeStamp(1, 7, 2016, 12, 0, 0, 500).SetSystemLocalTime());
  // An invalid date never reaches the setter.
  EXPECT_FALSE(Date(30, 2, 2016).SetSystemLocalTime());
  TimeStamp::SetClockSetter([](std::time_t) { return false; });
  // A setter that returns false makes SetSystemLocalTime fail, and it records nothing.
  EXPECT_FALSE(kSummer.SetSystemLocalTime());
  EXPECT_EQ(set, std::vector<std::time_t>{1467367200});
}

TEST(TimeStampConversion, SplitTime) {
  using namespace boost::posix_time;
  SYSTEMTIME fields{};
  SplitTime(
      ptime(boost::gregorian::date(2016, 7, 1), hours(10) + minutes(20) + seconds(30) + microseconds(123999)),
      fields);
  // Microseconds are cut to whole milliseconds: 123999 becomes 123.
  EXPECT_EQ(TimeStamp(fields), TimeStamp(1, 7, 2016, 10, 20, 30, 123));
  EXPECT_EQ(fields.wDayOfWeek, 5);  // a Friday
}

TEST(TimeStampConversion, NowIsCloseToTheSystemClock) {
  TimeStamp local;
  local.SetLocalNow();
  const std::int64_t nowMs = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  // A 5-second tolerance allows for the gap between the two clock reads. The local stamp is
  // compared through ToUnixMs and the UTC stamp through ToEpochMs.
  EXPECT_NEAR(static_cast<double>(local.ToUnixMs()), static_cast<double>(nowMs), 5000.0);
  TimeStamp utc;
  utc.SetUtcNow();
  EXPECT_NEAR(static_cast<double>(utc.ToEpochMs()), static_cast<double>(nowMs), 5000.0);
}

TEST(TimeStampIso, TextForms) {
  const TimeStamp stamp(7, 3, 2005, 13, 45, 10, 25);
  EXPECT_EQ(stamp.ToIsoText(), "2005-03-07T13:45:10.025");

  struct Case {
    const char* text;
    int count;
  } cases[] = {
      {"2005-03-07T13:45:10.025", 7},
      {"2005-03-07", 3},
      {"nothing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TimeStamp read;
    // The return is the number of fields read: 7 for a full stamp, 3 for a date only, 0 for no
    // match.
    EXPECT_EQ(read.FromIsoText(c.text), c.count);
    if (c.count == 7) {
      EXPECT_EQ(read, stamp);
    }
  }
}

TEST(TimeStampIso, UtcTextRoundTripsToTheSecond) {
  struct Case {
    TimeStamp stamp;
    const char* text;
  } cases[] = {
      {TimeStamp(1, 7, 2016, 12, 0, 0, 999), "20160701T100000Z"},
      {TimeStamp(15, 1, 2016, 12, 0, 0), "20160115T110000Z"},
      {TimeStamp(1, 7, 2040, 12, 0, 0), "20400701T100000Z"},  // beyond 32-bit seconds
      {TimeStamp(5, 1, 1960, 10, 0, 0, 500), "19600105T090000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The compact UTC form drops the millisecond, which is why the round trip matches only to the
    // second.
    EXPECT_EQ(c.stamp.ToIsoUtcText(), c.text);
    TimeStamp back;
    back.FromIsoUtcText(c.text);
    TimeStamp expected = c.stamp;
    expected.millisecond = 0;
    EXPECT_EQ(back, expected);
  }
  TimeStamp fraction;
  // A fraction in the text is read back as the millisecond.
  fraction.FromIsoUtcText("20160701T100000.250Z");
  EXPECT_EQ(fraction, TimeStamp(1, 7, 2016, 12, 0, 0, 250));
}

TEST(TimeStampIso, UnreadableUtcTextKeepsTheStamp) {
  relio::test::LogCapture log;
  TimeStamp stamp = kWinter;
  stamp.FromIsoUtcText("garbage-garbage-text");
  EXPECT_EQ(stamp, kWinter);
  // Text long enough but unreadable is logged once and leaves the stamp unchanged.
  EXPECT_EQ(log.Count("[TSS] Failed to parse ISO time string garbage-garbage-text"), 1);

  // Too short, empty or null texts are skipped without a log line.
  for (const char* ignored : {"20160701T1000Z", "", static_cast<const char*>(nullptr)}) {
    stamp.FromIsoUtcText(ignored);
    EXPECT_EQ(stamp, kWinter);
  }
  EXPECT_EQ(log.Count("[TSS]"), 1);
}

TEST(TimeStampCalendar, DayNumbersMatchTheCivilCalendarForEveryDate) {
  const std::int64_t dayOne = platform::civil::DaysFromCivil(1, 1, 1);
  TimeStamp date = Date(1, 1, 1);
  // Checks every day from 0001-01-01 to 9999-12-31. ASSERT stops at the first mismatch instead of
  // flooding millions of failures.
  for (std::int64_t days = dayOne; days <= platform::civil::DaysFromCivil(9999, 12, 31); ++days) {
    const platform::civil::Date civil = platform::civil::CivilFromDays(days);
    const TimeStamp expected =
        Date(static_cast<int>(civil.day), static_cast<int>(civil.month), static_cast<int>(civil.year));
    // Day numbers are 1-based: 0001-01-01 is day 1.
    const auto number = static_cast<std::uint32_t>(days - dayOne + 1);
    ASSERT_EQ(expected.DayNumber(), number) << expected.ToIsoText();
    date.FromDayNumber(number);
    ASSERT_EQ(date, expected);
  }
}

TEST(TimeStampCalendar, DayNumberEdges) {
  TimeStamp date;
  EXPECT_EQ(date.DayNumber(), 0u);
  // Year 1 is not a leap year, so day 60 (31 + 28 + 1) is 1 March.
  date.FromDayNumber(60);
  EXPECT_EQ(date, Date(1, 3, 1));
  // 2000 is a leap year, so day 60 of that year is 29 February.
  date.FromDayNumber(static_cast<std::uint32_t>(DaysInYears(1999) + 60));
  EXPECT_EQ(date, Date(29, 2, 2000));
  EXPECT_EQ(date.SetDate(1, 1, 2000), static_cast<std::uint32_t>(DaysInYears(1999) + 1));
  // Day 1 at 05:00 counts 1 * 24 + 5 = 29 hours.
  EXPECT_EQ(TimeStamp(1, 1, 1, 5, 0, 0).HourNumber(), 29u);
}

TEST(TimeStampCalendar, Validity) {
  struct Case {
    TimeStamp stamp;
    bool validDate;
    bool validTime;
  } cases[] = {
      {TimeStamp(29, 2, 2000, 23, 59, 59, 999), true, true},
      {TimeStamp(29, 2, 1900, 0, 0, 0, 1000), false, false},
      {TimeStamp(31, 4, 2016, 24, 0, 0), false, false},
      {TimeStamp(1, 0, 2016, 0, 60, 0), false, false},
      {TimeStamp(31, 12, 0, 0, 0, 60), true, false},  // the year is not checked
      {TimeStamp(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp.ToIsoText());
    EXPECT_EQ(c.stamp.IsValidDate(), c.validDate);
    EXPECT_EQ(c.stamp.IsValidTime(), c.validTime);
  }
}

TEST(TimeStampCalendar, FieldHelpers) {
  TimeStamp stamp;
  stamp.SetSecondsOfDay(86399);
  // 86399 seconds split into 23:59:59 and leave the date at zero.
  EXPECT_EQ(stamp, TimeStamp(0, 0, 0, 23, 59, 59));
  EXPECT_EQ(stamp.SecondsOfDay(), 86399u);
  EXPECT_TRUE(stamp.IsDateZero());
  EXPECT_FALSE(stamp.IsTimeZero());

  TimeStamp copy = kSummer;
  copy.CopyTime(TimeStamp(0, 0, 0, 1, 2, 3, 4));
  copy.CopyDate(kWinter);
  EXPECT_EQ(copy, TimeStamp(15, 1, 2016, 1, 2, 3, 4));
  copy.ClearTime();
  EXPECT_EQ(copy, Date(15, 1, 2016));
  copy.Clear();
  EXPECT_EQ(copy, TimeStamp());

  // IsTime99 needs all three of hour, minute and second to be 99.
  EXPECT_TRUE(TimeStamp(0, 0, 0, 99, 99, 99).IsTime99());
  EXPECT_FALSE(TimeStamp(0, 0, 0, 99, 99, 98).IsTime99());
  EXPECT_TRUE(Date(1, 1, 2016).IsDateNot99());
  EXPECT_FALSE(Date(1, 1, 99).IsDateNot99());
}

TEST(TimeStampText, DatesAndTimes) {
  struct Case {
    TimeStamp stamp;
    int dayFirst;
    const char* date;
  } dates[] = {
      {Date(31, 12, 1999), 1, "31-12-99"},
      {Date(7, 3, 2005), 0, "03-07-05"},
      {Date(1, 1, 1950), 1, "01-01-1950"},
      {Date(2, 6, 1951), 1, "02-06-51"},
      {Date(31, 12, 9999), 1, ""},
      {Date(30, 2, 2016), 1, ""},
      {TimeStamp(), 1, ""},
  };
  for (const Case& c : dates) {
    SCOPED_TRACE(c.stamp.ToIsoText());
    EXPECT_EQ(c.stamp.FormatDate(c.dayFirst), c.date);
    TimeStamp::Text buffer = "stale";
    // The buffer form returns 1 or 0, and on failure it also clears the stale text.
    EXPECT_EQ(c.stamp.FormatDate(buffer, c.dayFirst), *c.date != '\0' ? 1 : 0);
    EXPECT_STREQ(buffer, c.date);
  }

  const TimeStamp late(31, 12, 1999, 23, 59, 59, 9);
  // The argument adds milliseconds as three digits, so 9 ms becomes ".009".
  EXPECT_EQ(late.FormatTime(1), "23:59:59.009");
  EXPECT_EQ(late.FormatTime(0), "23:59:59");
  EXPECT_EQ(late.FormatDateTime(1, 1), "31-12-99 23:59:59.009");
  TimeStamp::Text buffer = "stale";
  EXPECT_EQ(TimeStamp(1, 1, 2000, 24, 0, 0).FormatTime(buffer, 0), 0);
  EXPECT_STREQ(buffer, "");
  // The date-and-time form is empty if either the date or the time is invalid.
  EXPECT_EQ(TimeStamp(1, 1, 2000, 24, 0, 0).FormatDateTime(1, 0), "");
  EXPECT_EQ(TimeStamp(0, 0, 0, 12, 0, 0).FormatDateTime(1, 0), "");
}

TEST(TimeStampText, LocaleForms) {
  // In the C locale the short date is month first with slashes and the country code is not 1.
  EXPECT_EQ(Date(17, 3, 2005).FormatDateLocale(0), "03/17/05");
  EXPECT_EQ(Date(7, 7, 2005).FormatDateLocale(0), "07-07-05");  // the short date begins with the day
  // Month names follow the C locale.
  EXPECT_EQ(Date(17, 3, 2005).FormatDateLocale(1), "17-Mar-05");
  EXPECT_EQ(TimeStamp().FormatDateLocale(1), "");
  EXPECT_EQ(TimeStamp(1, 1, 2000, 13, 45, 10).FormatTimeLocale(), "13:45:10");
  EXPECT_EQ(TimeStamp(1, 1, 2000, 25, 0, 0).FormatTimeLocale(), "");

  const TimeStamp stamp(17, 3, 2005, 13, 45, 10);
  EXPECT_EQ(stamp.FormatDateSystem(0), "03/17/05");
  EXPECT_EQ(stamp.FormatDateSystem(DATE_LONGDATE), "Thursday, 17 March 2005");
  EXPECT_EQ(stamp.FormatTimeSystem(0), "13:45:10");
  char small[TimeStamp::kSystemTimeSize];
  // kSystemTimeSize is enough for the short time without seconds.
  EXPECT_EQ(stamp.FormatTimeSystem(small, TIME_NOSECONDS), 1);
  EXPECT_STREQ(small, "13:45");
  // A default (zero) stamp formats as today's date.
  EXPECT_EQ(TimeStamp().FormatDateSystem(0), TodayStamp().FormatDateSystem(0));
  EXPECT_EQ(stamp.ToLocaleDateText(), "03/17/05");
  EXPECT_EQ(TimeStamp().ToLocaleDateText(), "");
}

TEST(TimeStampText, LocaleDateFormsRefuseAnInvalidDate) {
  // As the other date forms do: an empty text and, into a buffer, failure.
  for (const TimeStamp& invalid :
       {Date(30, 2, 2016), Date(29, 2, 2015), Date(1, 13, 2016), Date(0, 5, 2016)}) {
    SCOPED_TRACE(invalid.ToIsoText());
    for (const int monthName : {0, 1}) {
      EXPECT_EQ(invalid.FormatDateLocale(monthName), "");
      TimeStamp::Text buffer = "stale";
      EXPECT_EQ(invalid.FormatDateLocale(buffer, monthName), 0);
      EXPECT_STREQ(buffer, "");
    }
    EXPECT_EQ(invalid.ToLocaleDateText(), "");
  }
  // A valid leap day still formats.
  EXPECT_EQ(Date(29, 2, 2016).FormatDateLocale(1), "29-Feb-16");
}

TEST(TimeStampParse, Dates) {
  const TimeStamp today = TodayStamp();
  struct Case {
    const char* text;
    bool valid;
    TimeStamp expected;
  } cases[] = {
      {"7.3.05", true, Date(7, 3, 2005)},
      {"7.3.50", true, Date(7, 3, 1950)},
      {"7.3.2005", true, Date(7, 3, 2005)},
      {"  07/03/1999", true, Date(7, 3, 1999)},
      {"7.3", true, Date(7, 3, today.year)},
      {"7.3.", true, Date(7, 3, 2000)},  // year 0 read: the text goes on after the month
      {"7", true, Date(7, today.month, today.year)},
      {"31.2.2016", false, Date(31, 2, 2016)},
      {"65543.3.2005", false, Date(65535, 3, 2005)},  // an overlong number does not wrap to 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts from a stamp with a time, and the expected stamps show that ParseDate
    // clears the time fields.
    TimeStamp stamp(1, 1, 2000, 10, 11, 12, 13);
    EXPECT_EQ(stamp.ParseDate(c.text), c.valid);
    EXPECT_EQ(stamp, c.expected);
  }
  // Empty and null texts fail and clear the whole stamp.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    TimeStamp stamp = kSummer;
    EXPECT_FALSE(stamp.ParseDate(empty));
    EXPECT_EQ(stamp, TimeStamp());
  }
}

TEST(TimeStampParse, DatesInTheUsersOrder) {
  TimeStamp stamp;
  EXPECT_TRUE(stamp.ParseDateLocale("03/17/05"));  // C: month first
  EXPECT_EQ(stamp, Date(17, 3, 2005));
  EXPECT_TRUE(stamp.ParseDateLocale("3/17/99"));
  EXPECT_EQ(stamp, Date(17, 3, 1999));
  // Under C rules the 17 is read as a month, so the date is refused.
  EXPECT_FALSE(stamp.ParseDateLocale("17/03/2005"));
}

// A time text, whether the parser accepts it, and the stamp after parsing it into 2000-01-01 10:11:12.013.
struct TimeCase {
  const char* text;
  bool accepted;
  TimeStamp expected;
};

// Taking a member-function pointer lets ParseTime and ParseTime12 share the same loop and starting
// stamp.
void ExpectTimesParsed(bool (TimeStamp::*parse)(const char*), std::initializer_list<TimeCase> cases) {
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    TimeStamp stamp(1, 1, 2000, 10, 11, 12, 13);
    EXPECT_EQ((stamp.*parse)(c.text), c.accepted);
    EXPECT_EQ(stamp, c.expected);
  }
}

TEST(TimeStampParse, Times) {
  // The date part is kept, and the millisecond digits are read as a plain number. An out-of-range
  // field is stored but rejected, and an empty text means midnight.
  ExpectTimesParsed(&TimeStamp::ParseTime,
                    {
                        {"23:59:59.999", true, TimeStamp(1, 1, 2000, 23, 59, 59, 999)},
                        {"24:00:00", false, TimeStamp(1, 1, 2000, 24, 0, 0)},
                        {"12:30:15.5", true, TimeStamp(1, 1, 2000, 12, 30, 15, 5)},  // "5" is 5 ms
                        {"1:2:3", true, TimeStamp(1, 1, 2000, 1, 2, 3)},
                        {"12:65543:00", false, TimeStamp(1, 1, 2000, 12, 65535, 0)},
                        {"", true, TimeStamp(1, 1, 2000, 0, 0, 0)},
                    });
}

TEST(TimeStampParse, TwelveHourTimes) {
  // The millisecond is left as it was, except for an empty text.
  ExpectTimesParsed(&TimeStamp::ParseTime12, {
                                                 {"12:30 AM", true, TimeStamp(1, 1, 2000, 0, 30, 0, 13)},
                                                 {"1:05 pm", true, TimeStamp(1, 1, 2000, 13, 5, 0, 13)},
                                                 {"12:00 p", true, TimeStamp(1, 1, 2000, 12, 0, 0, 13)},
                                                 {"14:20:30", true, TimeStamp(1, 1, 2000, 14, 20, 30, 13)},
                                                 {"13:00 PM", false, TimeStamp(1, 1, 2000, 10, 11, 12, 13)},
                                                 {"10:00 m", false, TimeStamp(1, 1, 2000, 10, 11, 12, 13)},
                                                 {"", true, TimeStamp(1, 1, 2000, 0, 0, 0, 0)},
                                             });
}

TEST(TimeStampParse, DateAndTimeWords) {
  TimeStamp stamp;
  // The text is split into a date word and an optional time word.
  EXPECT_TRUE(stamp.Parse("07.03.2005 13:45:10"));
  EXPECT_EQ(stamp, TimeStamp(7, 3, 2005, 13, 45, 10));
  EXPECT_TRUE(stamp.Parse("07.03.2005"));
  // A date without a time word clears the time.
  EXPECT_EQ(stamp, Date(7, 3, 2005));
  EXPECT_FALSE(stamp.Parse("31.02.2005 10:00"));
  EXPECT_EQ(stamp, Date(31, 2, 2005)) << "the time is not read after an invalid date";
  EXPECT_FALSE(stamp.Parse("07.03.2005 25:00"));
}

TEST(TimeStampReadNumber, SkipsSeparatorsAndHonoursTheLimit) {
  const char* text = "ab12345:6";
  const char* cursor = text;
  // Non-digits are skipped before the number. A limit of 3 reads at most three digits and leaves
  // the cursor after them.
  EXPECT_EQ(ReadNumber(cursor, 3), 123);
  // With no limit reading stops at the first non-digit, here the colon.
  EXPECT_EQ(ReadNumber(cursor, 0), 45);
  EXPECT_EQ(ReadNumber(cursor, -1), 6);
  EXPECT_EQ(*cursor, '\0');
  // At the end of the text the result is 0.
  EXPECT_EQ(ReadNumber(cursor, 0), 0);
  const char* huge = "99999999999999999999";
  // An overlong number is clamped to 65535 instead of wrapping.
  EXPECT_EQ(ReadNumber(huge, 0), 65535);
}

TEST(TimeStampConcurrency, ConversionsOnManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Four threads each make 2000 local-time reads, conversions and locale formats, all through the
  // same zone and locale state; any wrong result is counted.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        TimeStamp now;
        now.SetLocalNow();
        TimeStamp back;
        back.FromFileTimeMs(kSummer.ToFileTimeMs());
        if (back != kSummer || now.FormatDateLocale(0).empty()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
