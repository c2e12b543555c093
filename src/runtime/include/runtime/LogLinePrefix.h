#pragma once
// The prefix of every prefixed log line, and the texts it is made of:
// "[CPU=0003][PID=00001234]:[NORMAL]:[TID=00001240(MAIN)]:[NORMAL] [13-12-26 14:05:09.123]"
#include <cstddef>
#include <cstdint>
#include <string>

namespace QivLog {

// A broken-down local time with milliseconds.
struct LocalClockReading {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The current local time. The broken-down second is cached per thread, so a busy logging thread
// converts the time once a second rather than once a line.
LocalClockReading ReadLocalClock();

// Name of a process priority class or thread priority; "UNKNOWN_PRIO.<value>" for any other value.
std::string PriorityName(long value);

// "dd-mm-yy" (two-digit year rule: year-2000 from 2000, year-1900 for 1951..1999, unchanged up to 1950);
// empty when day, month and year are all 0, the date is invalid or the year is 9999.
std::string FormatLogDate(int day, int month, int year);
// "hh:mm:ss.mmm"; empty when a field is out of range. With `withMilliseconds` false: "hh:mm:ss".
std::string FormatLogTime(int hour, int minute, int second, int millisecond, bool withMilliseconds = true);

// Facts of the calling thread that go into the prefix. The process id is read once per process (again in a
// forked child), the thread id once per thread.
struct LinePrefixFields {
  std::uint32_t processor = 0;
  std::uint32_t processId = 0;
  long processPriorityClass = 0;
  std::uint32_t threadId = 0;
  bool isMainThread = false;
  long threadPriority = 0;
  LocalClockReading time;
};

// Gathers the fields for the calling thread; `mainThreadId` is the thread that built the logger.
LinePrefixFields CurrentPrefixFields(std::uint32_t mainThreadId);

// Writes the prefix into `out` (NUL-terminated, cut to `capacity` - 1) and returns its length.
std::size_t FormatLinePrefix(const LinePrefixFields& fields, char* out, std::size_t capacity);

// The same for a line the calling thread logs now: FormatLinePrefix(CurrentPrefixFields(mainThreadId)).
// A thread keeps the prefix it built last; while the facts other than the millisecond stay the same (within
// one second, on one processor), only the milliseconds are written anew.
std::size_t WriteCurrentLinePrefix(std::uint32_t mainThreadId, char* out, std::size_t capacity);

}  // namespace QivLog
