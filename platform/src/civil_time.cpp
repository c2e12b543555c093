#include "platform/civil_time.h"

#include <chrono>

namespace platform::civil {
namespace {

namespace chr = std::chrono;

// The Gregorian calendar repeats every 400 years, which hold 146097 days (a whole number of weeks). Dates
// are moved into the 400 years from 1970 on, where the standard calendar types hold every day, and moved
// back by whole cycles.
constexpr std::int64_t kCycleYears = 400;
constexpr std::int64_t kCycleDays = 146097;
constexpr std::int64_t kFirstYearOfCycle = 1970;

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return value % divisor != 0 && value < 0 ? quotient - 1 : quotient;
}

// The year of the cycle from 1970 that has the calendar of `year`, and the whole cycles between them.
chr::year YearInCycle(std::int64_t year, std::int64_t& cycles) {
  cycles = FloorDivide(year - kFirstYearOfCycle, kCycleYears);
  return chr::year{static_cast<int>(year - cycles * kCycleYears)};
}

// The day `days` after 1970-01-01, moved into the cycle from 1970.
chr::sys_days DayInCycle(std::int64_t days, std::int64_t& cycles) {
  cycles = FloorDivide(days, kCycleDays);
  return chr::sys_days{chr::days{days - cycles * kCycleDays}};
}

}  // namespace

bool IsLeapYear(std::int64_t year) {
  std::int64_t cycles = 0;
  return YearInCycle(year, cycles).is_leap();
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
  std::int64_t cycles = 0;
  return static_cast<unsigned>((YearInCycle(year, cycles) / chr::month{month} / chr::last).day());
}

bool IsRealDate(std::int64_t year, unsigned month, unsigned day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  std::int64_t cycles = 0;
  const chr::sys_days first{YearInCycle(year, cycles) / chr::month{month} / chr::day{1}};
  return cycles * kCycleDays + first.time_since_epoch().count() + static_cast<std::int64_t>(day) - 1;
}

Date CivilFromDays(std::int64_t days) {
  std::int64_t cycles = 0;
  const chr::year_month_day date{DayInCycle(days, cycles)};
  return Date{static_cast<int>(date.year()) + cycles * kCycleYears, static_cast<unsigned>(date.month()),
              static_cast<unsigned>(date.day())};
}

unsigned WeekdayFromDays(std::int64_t days) {
  std::int64_t cycles = 0;
  return chr::weekday{DayInCycle(days, cycles)}.c_encoding();
}

int ShortYear(int year) {
  if (year <= 1950) return year;
  return year < 2000 ? year - 1900 : year - 2000;
}

bool LocalTimeOf(std::int64_t seconds, std::tm& out) {
  const auto value = static_cast<std::time_t>(seconds);
  return ::localtime_r(&value, &out) != nullptr;
}

std::time_t InstantOfLocalTime(std::tm& fields) {
  return std::mktime(&fields);
}

std::time_t InstantOfUtcTime(std::tm& fields) {
  return ::timegm(&fields);
}

std::int64_t CurrentUtcOffsetSeconds() {
  std::tm local{};
  if (!LocalTimeOf(std::time(nullptr), local)) return 0;
  return local.tm_gmtoff;
}

long StandardTimeMinutesWest() {
  ::tzset();
  return ::timezone / 60;
}

}  // namespace platform::civil
