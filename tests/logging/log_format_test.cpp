// The texts a log line is made of: priority names, date and time, the prefix, module names, archive stamps.
#include <gtest/gtest.h>

#include <platform/process_info.h>
#include <platform/thread_util.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "runtime/LogArchive.h"
#include "runtime/LogFilePath.h"
#include "runtime/LogLinePrefix.h"
#include "runtime/LogStartupHeader.h"

namespace QivLog {
namespace {

TEST(LogFormat, PriorityNamesOfClassesAndThreadPriorities) {
  const struct {
    long value;
    const char* name;
  } cases[] = {{0x8000, "ABOVE_NORMAL"},
               {0x4000, "BELOW_NORMAL"},
               {128, "HIGH"},
               {64, "IDLE"},
               {32, "NORMAL"},
               {256, "REALTIME"},
               {15, "TIME_CRITICAL"},
               {2, "HIGHEST"},
               {1, "ABOVE_NORMAL"},
               {0, "NORMAL"},
               {-1, "BELOW_NORMAL"},
               {-2, "LOWEST"},
               {-15, "IDLE"},
               {-7, "UNKNOWN_PRIO.-7"},
               {3, "UNKNOWN_PRIO.3"}};
  for (const auto& c : cases) EXPECT_EQ(PriorityName(c.value), c.name) << c.value;
}

TEST(LogFormat, DateTextFollowsTheTwoDigitYearRuleAndBlanksInvalidDates) {
  const struct {
    int day, month, year;
    const char* text;
  } cases[] = {{13, 12, 2026, "13-12-26"}, {1, 1, 2000, "01-01-00"},
               {31, 12, 1999, "31-12-99"}, {1, 1, 1951, "01-01-51"},
               {1, 1, 1950, "01-01-1950"}, {29, 2, 2024, "29-02-24"},
               {29, 2, 2023, ""},          {0, 0, 0, ""},
               {1, 1, 9999, ""},           {32, 1, 2026, ""},
               {1, 13, 2026, ""},          {0, 5, 2026, ""},
               {1, 1, 2110, "01-01-110"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogDate(c.day, c.month, c.year), c.text) << c.day << "." << c.month << "." << c.year;
  }
}

TEST(LogFormat, TimeTextIsBlankWhenAFieldIsOutOfRange) {
  const struct {
    int hour, minute, second, millisecond;
    const char* text;
  } cases[] = {{0, 0, 0, 0, "00:00:00.000"},
               {23, 59, 59, 999, "23:59:59.999"},
               {24, 0, 0, 0, ""},
               {0, 60, 0, 0, ""},
               {0, 0, 60, 0, ""},
               {0, 0, 0, 1000, ""},
               {-1, 0, 0, 0, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogTime(c.hour, c.minute, c.second, c.millisecond), c.text) << c.hour << ":" << c.minute;
  }
  EXPECT_EQ(FormatLogTime(7, 8, 9, 0, false), "07:08:09");
}

TEST(LogFormat, PrefixShowsEveryFieldAndMarksOnlyTheMainThread) {
  LinePrefixFields fields;
  fields.processor = 3;
  fields.processId = 4660;
  fields.processPriorityClass = 32;
  fields.threadId = 77;
  fields.threadPriority = -1;
  fields.time = LocalClockReading{2026, 12, 13, 14, 5, 9, 42};
  char text[256];
  FormatLinePrefix(fields, text, sizeof text);
  EXPECT_STREQ(text,
               "[CPU=0003][PID=00004660]:[NORMAL]:[TID=00000077]:[BELOW_NORMAL] [13-12-26 14:05:09.042]");
  fields.isMainThread = true;
  fields.time.day = 0;
  fields.time.month = 0;
  fields.time.year = 0;
  FormatLinePrefix(fields, text, sizeof text);
  EXPECT_STREQ(text, "[CPU=0003][PID=00004660]:[NORMAL]:[TID=00000077(MAIN)]:[BELOW_NORMAL] [ 14:05:09.042]");
}

TEST(LogFormat, PrefixIsCutToTheBuffer) {
  LinePrefixFields fields;
  char text[10];
  EXPECT_EQ(FormatLinePrefix(fields, text, sizeof text), 9u);
  EXPECT_STREQ(text, "[CPU=0000");
}

TEST(LogFormat, PrefixOfTheCallingThreadUsesItsOwnIdAndTime) {
  const LinePrefixFields fields = CurrentPrefixFields(0);
  EXPECT_FALSE(fields.isMainThread);
  char text[256];
  FormatLinePrefix(fields, text, sizeof text);
  const std::regex shape(R"(\[CPU=\d{4}\]\[PID=\d{8}\]:\[[A-Z_]+\]:\[TID=\d{8}\]:\[NORMAL\] )"
                         R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\])");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

// The prefix a thread reuses while only the milliseconds change must be the one built anew: across
// milliseconds and seconds, a changed thread priority and loggers built on different threads.
TEST(LogFormat, AReusedPrefixIsTheOneBuiltAnew) {
  std::thread([] {
    const std::uint32_t self = platform::GetCurrentThreadId();
    int mismatches = 0;
    std::string last;
    for (int round = 0; round < 300; ++round) {
      if (round == 125) platform::SetCurrentThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
      const std::uint32_t mainThreadId = round / 50 % 2 == 0 ? self : 12345;
      char before[256];
      char fresh[256];
      char after[256];
      WriteCurrentLinePrefix(mainThreadId, before, sizeof before);
      FormatLinePrefix(CurrentPrefixFields(mainThreadId), fresh, sizeof fresh);
      WriteCurrentLinePrefix(mainThreadId, after, sizeof after);
      // A stale reuse gives the same old prefix twice around the fresh one. When the clock or the processor
      // changed within the round (a busy machine can take more than a millisecond for the three), the two
      // reused prefixes differ and the round shows nothing.
      if (std::strcmp(before, after) == 0 && std::strcmp(fresh, before) != 0) {
        ++mismatches;
        last = std::string(before) + " / " + fresh + " / " + after;
      }
      // The stimulus: the prefix is built from the real clock, which must move on between rounds.
      std::this_thread::sleep_for(std::chrono::microseconds(1300));
    }
    EXPECT_EQ(mismatches, 0) << last;
    // A prefix cut to a small buffer is not reused for a larger one.
    char cut[12];
    EXPECT_EQ(WriteCurrentLinePrefix(self, cut, sizeof cut), 11u);
    EXPECT_EQ(std::string(cut).rfind("[CPU=", 0), 0u);
    char full[256];
    EXPECT_GT(WriteCurrentLinePrefix(self, full, sizeof full), 60u);
  }).join();
}

// A name without a dot (most programs here) is taken whole, so no log is named ".log".
TEST(LogFormat, ModuleNameIsTheLowerCaseFileNameCutBeforeTheLastDot) {
  const struct {
    const char* path;
    const char* module;
  } cases[] = {{"/opt/relio/Relio.run", "relio"},
               {"/opt/x/Host.Core.bin", "host.core"},
               {"/usr/bin/logger_test", "logger_test"},
               {"/usr/bin/Relio-Host", "relio-host"},
               {"C:\\Program\\VANTOREL.EXE", "vantorel"},
               {"Relio.run", "relio"},
               {"/a.b/plain", "plain"},
               {"/opt/x/", ""}};
  for (const auto& c : cases) EXPECT_EQ(ModuleNameOf(c.path), c.module) << c.path;
}

TEST(LogFormat, ArchitectureNames) {
  const struct {
    const char* machine;
    const char* name;
  } cases[] = {{"x86_64", "AMD64"}, {"i386", "i386"}, {"i486", "i486"},   {"i586", "i586"},
               {"i686", "i586Pro"}, {"ia64", "iA64"}, {"ppc64le", "ppc"}, {"mips", "mips"},
               {"alpha", "alpha"},  {"aarch64", ""}};
  for (const auto& c : cases) EXPECT_EQ(ArchitectureName(c.machine), c.name) << c.machine;
}

TEST(LogFormat, ArchiveStampsAreFourteenDigitsOfAValidLocalTime) {
  const struct {
    const char* stamp;
    bool valid;
  } cases[] = {{"20240101000000", true},  {"20241231235959", true},  {"20240229120000", true},
               {"20230229120000", false}, {"20241301000000", false}, {"20240100000000", false},
               {"20240101240000", false}, {"2024010100000", false},  {"202401010000000", false},
               {"abcdefghijklmn", false}, {"2024-1-1000000", false}, {"", false}};
  for (const auto& c : cases) {
    std::time_t when = 0;
    EXPECT_EQ(ParseArchiveStamp(c.stamp, when), c.valid) << c.stamp;
  }
}

TEST(LogFormat, ArchiveNameCarriesTheLocalTimeOfTheRotation) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  EXPECT_EQ(ArchivePathOf("/var/log/relio.log", when), "/var/log/relio.log.20260102030405.GZ");
  EXPECT_EQ(BackupPathOf("/var/log/relio.log"), "/var/log/relio.log.BAK");
  std::time_t parsed = 0;
  ASSERT_TRUE(ParseArchiveStamp("20260102030405", parsed));
  EXPECT_EQ(parsed, when);
}

}  // namespace
}  // namespace QivLog
