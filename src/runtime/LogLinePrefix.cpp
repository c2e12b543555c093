#include "runtime/LogLinePrefix.h"

#include <platform/process_info.h>
#include <platform/thread_util.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace QivLog {
namespace {

struct CachedSecond {
  std::time_t second = -1;
  std::tm local{};
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsValidDate(int day, int month, int year) {
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const int days = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= days;
}

int TwoDigitYear(int year) {
  if (year >= 2000) return year - 2000;
  if (year > 1950) return year - 1900;
  return year;
}

std::uint32_t CachedThreadId() {
  thread_local const std::uint32_t id = platform::GetCurrentThreadId();
  return id;
}

}  // namespace

LocalClockReading ReadLocalClock() {
  thread_local CachedSecond cache;
  const auto now = std::chrono::system_clock::now();
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t second = static_cast<std::time_t>(sinceEpoch / 1000);
  if (second != cache.second) {
    ::localtime_r(&second, &cache.local);
    cache.second = second;
  }
  LocalClockReading reading;
  reading.year = cache.local.tm_year + 1900;
  reading.month = cache.local.tm_mon + 1;
  reading.day = cache.local.tm_mday;
  reading.hour = cache.local.tm_hour;
  reading.minute = cache.local.tm_min;
  reading.second = cache.local.tm_sec;
  reading.millisecond = static_cast<int>(sinceEpoch % 1000);
  return reading;
}

std::string PriorityName(long value) {
  switch (value) {
    case 0x8000: return "ABOVE_NORMAL";
    case 0x4000: return "BELOW_NORMAL";
    case 128: return "HIGH";
    case 64: return "IDLE";
    case 32: return "NORMAL";
    case 256: return "REALTIME";
    case 15: return "TIME_CRITICAL";
    case 2: return "HIGHEST";
    case 1: return "ABOVE_NORMAL";
    case 0: return "NORMAL";
    case -1: return "BELOW_NORMAL";
    case -2: return "LOWEST";
    case -15: return "IDLE";
    default: return "UNKNOWN_PRIO." + std::to_string(value);
  }
}

std::string FormatLogDate(int day, int month, int year) {
  if ((day == 0 && month == 0 && year == 0) || year == 9999 || !IsValidDate(day, month, year)) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%.2d-%.2d-%.2d", day, month, TwoDigitYear(year));
  return text;
}

std::string FormatLogTime(int hour, int minute, int second, int millisecond, bool withMilliseconds) {
  const bool valid = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
                     millisecond >= 0 && millisecond <= 999;
  if (!valid) return {};
  char text[40];
  if (withMilliseconds) {
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%03d", hour, minute, second, millisecond);
  } else {
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", hour, minute, second);
  }
  return text;
}

LinePrefixFields CurrentPrefixFields(std::uint32_t mainThreadId) {
  LinePrefixFields fields;
  fields.processor = platform::GetCurrentProcessorNumber();
  fields.processId = platform::GetCurrentProcessId();
  fields.processPriorityClass = static_cast<long>(platform::GetProcessPriorityClass());
  fields.threadId = CachedThreadId();
  fields.isMainThread = fields.threadId == mainThreadId;
  fields.threadPriority = platform::GetCurrentThreadPriority();
  fields.time = ReadLocalClock();
  return fields;
}

std::size_t FormatLinePrefix(const LinePrefixFields& fields, char* out, std::size_t capacity) {
  char threadText[32];
  std::snprintf(threadText, sizeof threadText, "%08lu%s", static_cast<unsigned long>(fields.threadId),
                fields.isMainThread ? "(MAIN)" : "");
  const LocalClockReading& t = fields.time;
  const int length = std::snprintf(out, capacity, "[CPU=%04lu][PID=%08lu]:[%s]:[TID=%s]:[%s] [%s %s]",
                                   static_cast<unsigned long>(fields.processor),
                                   static_cast<unsigned long>(fields.processId),
                                   PriorityName(fields.processPriorityClass).c_str(), threadText,
                                   PriorityName(fields.threadPriority).c_str(),
                                   FormatLogDate(t.day, t.month, t.year).c_str(),
                                   FormatLogTime(t.hour, t.minute, t.second, t.millisecond).c_str());
  if (length < 0 || capacity == 0) return 0;
  return static_cast<std::size_t>(length) < capacity ? static_cast<std::size_t>(length) : capacity - 1;
}

}  // namespace QivLog
