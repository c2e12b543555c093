/*
 * Builds the text that starts each log line: processor, process id, the process's priority class,
 * thread id (marked when it is the main thread), thread priority, then the local date and the time
 * to the millisecond. Facts that rarely change are cached: the broken-down local time and the
 * priority class once a second per thread, the thread id per thread, and the process id once for
 * the whole process. WriteCurrentLinePrefix also keeps each thread's last prefix and, within the
 * same second, only rewrites its three millisecond digits. A forked child clears these caches
 * before it logs.
 */
#include "runtime/LogLinePrefix.h"

#include <platform/civil_time.h>
#include <platform/fixed_text.h>
#include <platform/process_fork.h>
#include <platform/process_info.h>
#include <platform/thread_util.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>

namespace QivLog {
namespace {

// What a thread caches for the second it last logged in: the broken-down local time and the process's
// priority class, so that a busy thread reads the clock zone and the scheduler once a second.
struct CachedSecond {
  // -1 means nothing is cached yet, so the first call always reads the clock.
  std::time_t second = -1;
  std::tm local{};
  long processPriorityClass = 0;
};

// The prefix a thread built last and the facts it shows; `millisecondAt` is where its milliseconds are
// (none when the time text is blank).
struct CachedPrefix {
  std::time_t second = -1;
  std::uint32_t processor = 0;
  std::uint32_t processId = 0;
  long threadPriority = 0;
  std::uint32_t mainThreadId = 0;
  std::size_t capacity = 0;
  std::size_t length = 0;
  std::size_t millisecondAt = 0;
  bool hasMilliseconds = false;
  // A prefix is kept here only if it fits with its terminating byte, in both this array and the
  // caller's buffer.
  char text[256];
};

// Per-thread, so no lock guards these caches.
thread_local CachedSecond t_cache;
thread_local std::uint32_t t_threadId = 0;
thread_local CachedPrefix t_prefix;
// Shared by all threads; 0 means not read yet.
std::atomic<std::uint32_t> g_processId{0};

// A forked child starts with its parent's cache: it must read its own facts.
void ForgetCachedFacts() {
  t_cache.second = -1;
  t_threadId = 0;
  t_prefix.second = -1;
  g_processId.store(0, std::memory_order_relaxed);
}

// Initialising this constant registers ForgetCachedFacts during static initialisation; the value
// itself is never read.
[[maybe_unused]] const bool g_forkHandlerInstalled = platform::RunInForkedChild(&ForgetCachedFacts);

// Reads the local time and the priority class only when `second` differs from the one cached.
CachedSecond& CurrentSecond(std::time_t second) {
  if (second != t_cache.second) {
    platform::civil::LocalTimeOf(second, t_cache.local);
    t_cache.processPriorityClass = static_cast<long>(platform::GetProcessPriorityClass());
    t_cache.second = second;
  }
  return t_cache;
}

std::uint32_t CachedProcessId() {
  std::uint32_t id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = platform::GetCurrentProcessId();
    g_processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

std::uint32_t CachedThreadId() {
  if (t_threadId == 0) t_threadId = platform::GetCurrentThreadId();
  return t_threadId;
}

bool IsValidDate(int day, int month, int year) {
  return year >= 1 && month >= 1 && day >= 1 &&
         platform::civil::IsRealDate(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// One switch covers every value PutPriority may be given; the two sets of values it matches share
// none, so no case is ambiguous. Anything else gives null, which PutPriority prints as a number.
const char* KnownPriorityName(long value) {
  switch (value) {
    case 0x8000:
      return "ABOVE_NORMAL";
    case 0x4000:
      return "BELOW_NORMAL";
    case 128:
      return "HIGH";
    case 64:
      return "IDLE";
    case 32:
      return "NORMAL";
    case 256:
      return "REALTIME";
    case 15:
      return "TIME_CRITICAL";
    case 2:
      return "HIGHEST";
    case 1:
      return "ABOVE_NORMAL";
    case 0:
      return "NORMAL";
    case -1:
      return "BELOW_NORMAL";
    case -2:
      return "LOWEST";
    case -15:
      return "IDLE";
    default:
      return nullptr;
  }
}

// Appends text and zero-padded numbers to a fixed buffer, cutting at its end; printf is the costliest part
// of a log call, and the prefix is built for every line.
class TextBuilder {
 public:
  TextBuilder(char* out, std::size_t capacity) : text_(out, capacity) {}

  TextBuilder& Put(const char* text) {
    text_.Add(text);
    return *this;
  }

  // The decimal digits of `value`, at least `width` of them.
  TextBuilder& PutNumber(std::uint64_t value, int width) {
    text_.Dec(value, width);
    return *this;
  }

  // An unlisted value -3 comes out as "UNKNOWN_PRIO.-3".
  TextBuilder& PutPriority(long value) {
    if (const char* name = KnownPriorityName(value)) return Put(name);
    text_.Add("UNKNOWN_PRIO.").SignedDec(value);
    return *this;
  }

  // Writes nothing for an all-zero date, year 9999 or a date that does not exist; 5 March comes
  // out as "05-03-" followed by the two digits of ShortYear(year).
  TextBuilder& PutDate(int day, int month, int year) {
    if ((day == 0 && month == 0 && year == 0) || year == 9999 || !IsValidDate(day, month, year)) return *this;
    PutNumber(static_cast<std::uint64_t>(day), 2)
        .Put("-")
        .PutNumber(static_cast<std::uint64_t>(month), 2)
        .Put("-");
    return PutNumber(static_cast<std::uint64_t>(platform::civil::ShortYear(year)), 2);
  }

  // Out-of-range parts leave the text blank; 9, 5, 7, 42 with milliseconds gives "09:05:07.042".
  TextBuilder& PutTime(int hour, int minute, int second, int millisecond, bool withMilliseconds) {
    const bool valid = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
                       second <= 59 && millisecond >= 0 && millisecond <= 999;
    if (!valid) return *this;
    PutNumber(static_cast<std::uint64_t>(hour), 2).Put(":").PutNumber(static_cast<std::uint64_t>(minute), 2);
    Put(":").PutNumber(static_cast<std::uint64_t>(second), 2);
    if (withMilliseconds) Put(".").PutNumber(static_cast<std::uint64_t>(millisecond), 3);
    return *this;
  }

  std::size_t Length() const { return text_.Length(); }

 private:
  platform::FixedText text_;
};

// Milliseconds since the epoch, now.
std::int64_t NowMilliseconds() {
  const auto now = std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

LocalClockReading ReadingAt(std::int64_t sinceEpoch) {
  // A negative `sinceEpoch` leaves a negative millisecond here, which PutTime then refuses, so the
  // time text is blank.
  const std::tm& local = CurrentSecond(static_cast<std::time_t>(sinceEpoch / 1000)).local;
  LocalClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  reading.millisecond = static_cast<int>(sinceEpoch % 1000);
  return reading;
}

// The prefix fields of the calling thread at `now` (milliseconds since the epoch), with the facts read by
// the caller.
LinePrefixFields FieldsAt(std::int64_t now, std::uint32_t processor, std::uint32_t processId,
                          long threadPriority, std::uint32_t mainThreadId) {
  LinePrefixFields fields;
  // Must come before the priority class is read below, since ReadingAt is what refreshes t_cache
  // for a new second.
  fields.time = ReadingAt(now);  // refreshes the facts cached once a second
  fields.processor = processor;
  fields.processId = processId;
  fields.processPriorityClass = t_cache.processPriorityClass;
  fields.threadId = CachedThreadId();
  fields.isMainThread = fields.threadId == mainThreadId;
  fields.threadPriority = threadPriority;
  return fields;
}

}  // namespace

LocalClockReading ReadLocalClock() {
  return ReadingAt(NowMilliseconds());
}

std::string PriorityName(long value) {
  char text[48];
  TextBuilder(text, sizeof text).PutPriority(value);
  return text;
}

std::string FormatLogDate(int day, int month, int year) {
  char text[48];
  TextBuilder(text, sizeof text).PutDate(day, month, year);
  return text;
}

std::string FormatLogTime(int hour, int minute, int second, int millisecond, bool withMilliseconds) {
  char text[48];
  TextBuilder(text, sizeof text).PutTime(hour, minute, second, millisecond, withMilliseconds);
  return text;
}

LinePrefixFields CurrentPrefixFields(std::uint32_t mainThreadId) {
  return FieldsAt(NowMilliseconds(), platform::GetCurrentProcessorNumber(), CachedProcessId(),
                  platform::GetCurrentThreadPriority(), mainThreadId);
}

// Returns the length written; a buffer shorter than the prefix cuts it. Output looks like
// "[CPU=0003][PID=00001234]:[NORMAL]:[TID=00005678(MAIN)]:[NORMAL] [dd-mm-yy 09:05:07.042]".
std::size_t FormatLinePrefix(const LinePrefixFields& fields, char* out, std::size_t capacity) {
  const LocalClockReading& t = fields.time;
  TextBuilder prefix(out, capacity);
  prefix.Put("[CPU=").PutNumber(fields.processor, 4).Put("][PID=").PutNumber(fields.processId, 8).Put("]:[");
  prefix.PutPriority(fields.processPriorityClass).Put("]:[TID=").PutNumber(fields.threadId, 8);
  if (fields.isMainThread) prefix.Put("(MAIN)");
  prefix.Put("]:[").PutPriority(fields.threadPriority).Put("] [").PutDate(t.day, t.month, t.year).Put(" ");
  prefix.PutTime(t.hour, t.minute, t.second, t.millisecond, true).Put("]");
  return prefix.Length();
}

std::size_t WriteCurrentLinePrefix(std::uint32_t mainThreadId, char* out, std::size_t capacity) {
  const std::int64_t now = NowMilliseconds();
  const auto second = static_cast<std::time_t>(now / 1000);
  const auto millisecond = static_cast<int>(now % 1000);
  const std::uint32_t processor = platform::GetCurrentProcessorNumber();
  const std::uint32_t processId = CachedProcessId();
  const long threadPriority = platform::GetCurrentThreadPriority();
  // The cached prefix can be reused only when every fact it shows, and the buffer size, is
  // unchanged; anything else rebuilds it in full.
  CachedPrefix& cached = t_prefix;
  if (now < 0 || second != cached.second || processor != cached.processor || processId != cached.processId ||
      threadPriority != cached.threadPriority || mainThreadId != cached.mainThreadId ||
      capacity != cached.capacity) {
    const LinePrefixFields fields = FieldsAt(now, processor, processId, threadPriority, mainThreadId);
    const std::size_t length = FormatLinePrefix(fields, out, capacity);
    // A prefix that filled the buffer may have been cut, and its last four characters would then
    // not be the milliseconds, so it is not kept.
    if (now < 0 || length + 1 >= std::min(capacity, sizeof cached.text)) {
      cached.second = -1;  // a cut prefix is not kept
      return length;
    }
    // Copies the byte after the text too, so a cache hit can hand it back whole.
    std::memcpy(cached.text, out, length + 1);
    cached.second = second;
    cached.processor = processor;
    cached.processId = processId;
    cached.threadPriority = threadPriority;
    cached.mainThreadId = mainThreadId;
    cached.capacity = capacity;
    cached.length = length;
    // The prefix ends in "hh:mm:ss.mmm]" unless the time text is blank.
    cached.hasMilliseconds =
        !FormatLogTime(fields.time.hour, fields.time.minute, fields.time.second, 0).empty();
    // The prefix ends in ".mmm]", so with a length of 80 the millisecond digits sit at 76, 77 and
    // 78 and ']' at 79.
    cached.millisecondAt = length - 4;
    return length;
  }
  std::memcpy(out, cached.text, cached.length + 1);
  if (cached.hasMilliseconds) {
    // For millisecond 42 the digits written are '0', '4' and '2'.
    out[cached.millisecondAt] = static_cast<char>('0' + millisecond / 100);
    out[cached.millisecondAt + 1] = static_cast<char>('0' + millisecond / 10 % 10);
    out[cached.millisecondAt + 2] = static_cast<char>('0' + millisecond % 10);
  }
  return cached.length;
}

}  // namespace QivLog
