/*
 * These tests check the calendar functions: leap years, month lengths, date validity, the
 * conversion between dates and day counts from 1970-01-01 in both directions, weekdays, and short
 * years. A table of known dates pins exact counts and weekdays, including years zero and below. A
 * day-by-day walk over more than eleven thousand years checks that every conversion and weekday
 * agrees with its neighbour.
 */
#include <platform/civil_time.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using platform::civil::CivilFromDays;
using platform::civil::Date;
using platform::civil::DaysFromCivil;

TEST(CivilCalendar, LeapYearsAndMonthLengths) {
  struct Case {
    std::int64_t year;
    bool leap;
  } cases[] = {{2023, false}, {2024, true},   {1900, false}, {2000, true}, {2100, false},
               {1600, true},  {1601, false},  {0, true},     {-4, true},   {-100, false},
               {-400, true},  {65535, false}, {40000, true}, {30800, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(platform::civil::IsLeapYear(c.year), c.leap);
    EXPECT_EQ(platform::civil::DaysInMonth(c.year, 2), c.leap ? 29u : 28u);
    EXPECT_EQ(platform::civil::IsRealDate(c.year, 2, 29), c.leap);
  }
  // These are the month lengths of the common year 2023.
  const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (unsigned month = 1; month <= 12; ++month) {
    EXPECT_EQ(platform::civil::DaysInMonth(2023, month), lengths[month - 1]) << month;
  }
}

TEST(CivilCalendar, RealDates) {
  struct Case {
    std::int64_t year;
    unsigned month;
    unsigned day;
    bool real;
  } cases[] = {{2023, 1, 31, true},  {2023, 4, 31, false}, {2023, 12, 31, true}, {2023, 0, 1, false},
               {2023, 13, 1, false}, {2023, 6, 0, false},  {2023, 6, 30, true},  {1, 1, 1, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::civil::IsRealDate(c.year, c.month, c.day), c.real)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

// Day counts and weekdays of dates around the epochs the system uses (1970, 1601, day one), its ends (the
// last day a SYSTEMTIME holds, the largest 16-bit year) and far before the common era.
TEST(CivilCalendar, DaysAndWeekdaysOfKnownDates) {
  struct Case {
    Date date;
    std::int64_t days;
    unsigned weekday;  // 0 Sunday
  } cases[] = {
      {{1970, 1, 1}, 0, 4},           {{1969, 12, 31}, -1, 3},        {{2000, 2, 29}, 11016, 2},
      {{1601, 1, 1}, -134774, 1},     {{1, 1, 1}, -719162, 1},        {{9999, 12, 31}, 2932896, 5},
      {{2038, 1, 19}, 24855, 2},      {{1900, 3, 1}, -25508, 4},      {{2100, 2, 28}, 47540, 0},
      {{0, 3, 1}, -719468, 3},        {{-1, 12, 31}, -719529, 5},     {{2369, 12, 31}, 146096, 3},
      {{2370, 1, 1}, 146097, 4},      {{1570, 1, 1}, -146097, 4},     {{30827, 12, 31}, 10540167, 5},
      {{65535, 12, 31}, 23217003, 2}, {{-38767, 1, 1}, -14878883, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    EXPECT_EQ(DaysFromCivil(c.date.year, c.date.month, c.date.day), c.days);
    // Each count must convert back to the same year, month and day.
    const Date back = CivilFromDays(c.days);
    EXPECT_EQ(back.year, c.date.year);
    EXPECT_EQ(back.month, c.date.month);
    EXPECT_EQ(back.day, c.date.day);
    EXPECT_EQ(platform::civil::WeekdayFromDays(c.days), c.weekday);
  }
}

// Walking day by day over years -800..10800 (past several 400-year cycles on both sides of 1970), every
// day follows the one before: the next day of its month, or the first of the next month (year).
TEST(CivilCalendar, ConsecutiveDaysFollowTheCalendar) {
  const std::int64_t first = DaysFromCivil(-800, 1, 1);
  const std::int64_t last = DaysFromCivil(10800, 12, 31);
  // The walk starts one day before the first day, so `previous` begins at -801-12-31 and the first
  // step crosses a year boundary.
  Date previous = CivilFromDays(first - 1);
  ASSERT_EQ(previous.year, -801);
  ASSERT_EQ(previous.month, 12u);
  ASSERT_EQ(previous.day, 31u);
  // The weekday is counted on independently by adding one mod 7 each day, then compared with
  // WeekdayFromDays.
  unsigned weekday = platform::civil::WeekdayFromDays(first - 1);
  for (std::int64_t days = first; days <= last; ++days) {
    const Date date = CivilFromDays(days);
    const bool nextDay =
        date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
    // A day 1 must follow the last day of the previous month: either the next month of the same
    // year, or January of the next year after December.
    const bool nextMonth = date.day == 1 &&
                           previous.day == platform::civil::DaysInMonth(previous.year, previous.month) &&
                           ((date.year == previous.year && date.month == previous.month + 1) ||
                            (date.year == previous.year + 1 && date.month == 1 && previous.month == 12));
    ASSERT_TRUE(nextDay || nextMonth) << days;
    // Every day must also convert back to its own count.
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
    weekday = (weekday + 1) % 7;
    ASSERT_EQ(platform::civil::WeekdayFromDays(days), weekday) << days;
    previous = date;
  }
}

// A day beyond its month's end (or day 0) counts on into the next (previous) month.
TEST(CivilCalendar, DaysCountOnFromTheFirstOfTheMonth) {
  // 2023 has a 28-day February, so 29 February is 1 March. In 2024 February has 29 days, so the
  // 30th is 1 March. Day 0 of March is the last day of February. Day 366 of January 2023 is 365
  // days after 1 January, which is 2024-01-01.
  EXPECT_EQ(DaysFromCivil(2023, 2, 29), DaysFromCivil(2023, 3, 1));
  EXPECT_EQ(DaysFromCivil(2024, 2, 30), DaysFromCivil(2024, 3, 1));
  EXPECT_EQ(DaysFromCivil(2023, 3, 0), DaysFromCivil(2023, 2, 28));
  EXPECT_EQ(DaysFromCivil(2023, 12, 32), DaysFromCivil(2024, 1, 1));
  EXPECT_EQ(DaysFromCivil(2023, 1, 366), DaysFromCivil(2024, 1, 1));
}

TEST(CivilCalendar, ShortYears) {
  const struct {
    int year;
    int shortYear;
  } cases[] = {{1, 1}, {1950, 1950}, {1951, 51}, {1999, 99}, {2000, 0}, {2005, 5}, {2099, 99}, {9999, 7999}};
  for (const auto& c : cases) EXPECT_EQ(platform::civil::ShortYear(c.year), c.shortYear) << c.year;
}

}  // namespace
