// The process logger: settings, routing, line format, queue, writer thread, shutdown and sharing a file.
#include <gtest/gtest.h>

#include <platform/kernel_objects.h>
#include <platform/thread_util.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "log_test_support.h"
#include "runtime/Debug.h"
#include "runtime/LogFile.h"
#include "runtime/LogSettings.h"
#include "runtime/LogStartupHeader.h"
#include "runtime/LogWriter.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"
#include "thread_state.h"

namespace QivLog {
namespace {

using namespace relio::test;

// Matches one whole prefix as FormatLinePrefix builds it: four-digit processor, eight-digit
// process and thread ids, the two priority names, an optional (MAIN) marker and the date and time.
// Tests append the message text after it. Note that (MAIN) is capture group 1 for anyone who adds
// groups after it.
constexpr const char* kLinePattern =
    R"(\[CPU=\d{4}\]\[PID=\d{8}\]:\[[A-Z_]+\]:\[TID=\d{8}(\(MAIN\))?\]:\[[A-Z_]+\] \[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\])";

// Counts non-overlapping occurrences, because the search resumes after the end of each match:
// "aaaa" holds "aa" twice, not three times.
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// True when ThreadsNamed finds at least one thread with this name. The tests use it to tell
// whether the logger's LogWriter thread exists.
bool HasThreadNamed(const std::string& name) {
  return !ThreadsNamed(name).empty();
}

class LoggerTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder as the shared Path. It also clears DebugTime,
  // DebugQueueMaxLines and the module's Filter, so values left by an earlier test fall back to the
  // logger's defaults, such as the 5000-line queue bound the overflow tests rely on.
  void SetUp() override {
    folder_ = MakeTempDir("logs");
    WriteSetting(SharedLogKey(), "Path", folder_);
    for (const char* name : {"DebugTime", "DebugQueueMaxLines"}) WriteSetting(SharedLogKey(), name, "");
    WriteSetting(ModuleLogKey(), "Filter", "");
  }

  // Level, options and a flush period long enough that only the test decides when batches are written.
  void Configure(int level, std::uint32_t options = 1, int flushPeriodMs = 1000000000) {
    WriteSetting(SharedLogKey(), "DebugLevel", std::to_string(level));
    // Options are stored as a DWORD. A low-nibble bit sends lines to the file and a high-nibble
    // bit sends them to the debugger output, so the default 1 means file only.
    WriteDwordSetting(SharedLogKey(), "DebugOptions", options);
    // A period of 0 makes the writer pass back to back, which several tests use to have lines
    // picked up without a flush of their own.
    WriteSetting(SharedLogKey(), "DebugFlushPeriod", std::to_string(flushPeriodMs));
  }

  // The file is <module>.log inside the Path folder, with the default extension log.
  std::string LogPath() const { return folder_ + "/" + TestModuleName() + ".log"; }
  std::string LogText() const { return ReadFile(LogPath()); }

  std::string folder_;
};

// --- settings -----------------------------------------------------------------------------------------

struct SettingWrite {
  // Root is the registry root itself, Shared is root\Debug, and Own is root\Debug\mod for the
  // module the tests load as "mod".
  enum Where { Root, Shared, Own } where;
  const char* name;
  const char* text;  // null: a REG_DWORD of `dword`
  // Read only when `text` is null.
  std::uint32_t dword = 0;
};

// Write-back happens before minimums and overrides apply. For example, shared DebugTime 10 becomes
// 48 in effect while the key keeps 10; abc is rewritten as 0 and used as 0. FlushPeriod
// 999999999999 is clamped and the clamp is written back, while 100 is raised to 500 only in
// effect.
TEST(LoggerSettings, SharedValuesAreWrittenBackBeforeOverridesAndMinimums) {
  const struct Case {
    std::vector<SettingWrite> writes;
    // Picks the setting under test, widened to long long; string fields are turned into 1 or 0 by
    // comparison.
    std::function<long long(const LogSettings&)> field;
    long long effective;
    const char* name;  // the value in the shared key afterwards ("" when never written)
    // The value expected in the shared key after Load, compared as text.
    const char* writtenBack;
  } cases[] = {
      {{{SettingWrite::Shared, "DebugTime", "10"}},
       [](auto& s) { return s.debugTime; },
       48,
       "DebugTime",
       "10"},
      {{{SettingWrite::Shared, "DebugTime", "0"}}, [](auto& s) { return s.debugTime; }, 0, "DebugTime", "0"},
      {{{SettingWrite::Shared, "DebugTime", "-5"}},
       [](auto& s) { return s.debugTime; },
       48,
       "DebugTime",
       "-5"},
      {{{SettingWrite::Shared, "DebugTime", "abc"}},
       [](auto& s) { return s.debugTime; },
       0,
       "DebugTime",
       "0"},
      {{{SettingWrite::Shared, "DebugTime", ""}}, [](auto& s) { return s.debugTime; }, 48, "DebugTime", "48"},
      {{}, [](auto& s) { return s.debugSize; }, 100, "DebugSize", "100"},
      {{{SettingWrite::Shared, "DebugSize", "300"}, {SettingWrite::Own, "DebugSize", "7"}},
       [](auto& s) { return s.debugSize; },
       100,
       "DebugSize",
       "300"},
      {{{SettingWrite::Own, "DebugZipDays", "9"}},
       [](auto& s) { return s.debugZipDays; },
       9,
       "DebugZipDays",
       "2"},
      {{{SettingWrite::Shared, "DebugLevel", "1"}, {SettingWrite::Own, "DebugLevel", "3"}},
       [](auto& s) { return s.level; },
       3,
       "DebugLevel",
       "1"},
      {{{SettingWrite::Root, "Debug", "2"}}, [](auto& s) { return s.level; }, 2, "DebugLevel", "2"},
      {{{SettingWrite::Root, "Debug", "2"}, {SettingWrite::Shared, "DebugLevel", ""}},
       [](auto& s) { return s.level; },
       2,
       "DebugLevel",
       "2"},
      {{{SettingWrite::Shared, "DebugQueueMaxLines", "-3"}},
       [](auto& s) { return s.queueMaxLines; },
       5000,
       "DebugQueueMaxLines",
       "-3"},
      {{{SettingWrite::Shared, "DebugQueueMaxLines", "0"}},
       [](auto& s) { return s.queueMaxLines; },
       0,
       "DebugQueueMaxLines",
       "0"},
      {{{SettingWrite::Shared, "DebugFlushPeriod", "100"}},
       [](auto& s) { return s.flushPeriodMs; },
       500,
       "DebugFlushPeriod",
       "100"},
      {{{SettingWrite::Shared, "DebugFlushPeriod", "999999999999"}},
       [](auto& s) { return s.flushPeriodMs; },
       2147483647,
       "DebugFlushPeriod",
       "2147483647"},
      {{{SettingWrite::Shared, "DebugFlushPeriod", "99999999999999999999"}},  // longer than a number can be
       [](auto& s) { return s.flushPeriodMs; },
       500,
       "DebugFlushPeriod",
       "500"},
      {{{SettingWrite::Shared, "DebugOptions", "17"}}, [](auto& s) { return s.debugOptions; }, 1, "", ""},
      {{{SettingWrite::Shared, "DebugOptions", nullptr, 0x11},
        {SettingWrite::Own, "DebugOptions", nullptr, 0x10}},
       [](auto& s) { return s.debugOptions; },
       0x10,
       "",
       ""},
      {{{SettingWrite::Own, "Filter", "ABC"}, {SettingWrite::Shared, "Filter", "XYZ"}},
       [](auto& s) { return s.filter == "ABC"; },
       1,
       "Filter",
       "XYZ"},
      {{{SettingWrite::Shared, "Path", "/var/x/"}},
       [](auto& s) { return s.path == "/var/x/"; },
       1,
       "Path",
       "/var/x/"},
  };
  int row = 0;
  for (const Case& c : cases) {
    // Numbering rows from 1 gives each row a root key of its own, so values written for one row
    // never reach another.
    const std::string root = "SOFTWARE\\SettingsTest\\Row" + std::to_string(++row);
    const std::string shared = root + "\\Debug";
    const std::string own = shared + "\\mod";
    for (const SettingWrite& write : c.writes) {
      const std::string key = write.where == SettingWrite::Root     ? root
                              : write.where == SettingWrite::Shared ? shared
                                                                    : own;
      if (write.text != nullptr) {
        WriteSetting(key, write.name, write.text);
      } else {
        WriteDwordSetting(key, write.name, write.dword);
      }
    }
    // Own-key values override shared ones: with shared DebugSize 300 and own 7, the 7 is used,
    // raised to the minimum 100, and the shared key still says 300. A Debug value in the root
    // supplies the level when the shared DebugLevel is missing or empty.
    const LogSettings settings = LogSettings::Load(root, "mod");
    EXPECT_EQ(c.field(settings), c.effective) << "row " << row;
    // Rows with an empty name are the DebugOptions rows, which check no write-back here; the next
    // test checks how options are written back.
    if (*c.name != '\0') {
      EXPECT_EQ(ReadSetting(shared, c.name), c.writtenBack) << "row " << row;
    }
  }
}

TEST(LoggerSettings, OptionsAreWrittenBackAsANumberAndFilterAndPathNever) {
  const std::string root = "SOFTWARE\\SettingsTest\\WriteBack";
  // A string "17" in DebugOptions loads as 1 and is written back as a DWORD 1. Filter and Path are
  // only read, so the shared key gains neither, while DebugExtension gains its default log.
  WriteSetting(root + "\\Debug", "DebugOptions", "17");
  LogSettings::Load(root, "mod");
  RegistryKey shared(root + "\\Debug", false, platform::KEY_READ);
  std::uint32_t options = 0;
  ASSERT_TRUE(shared.QueryDword("DebugOptions", options));
  EXPECT_EQ(options, 1u);
  EXPECT_EQ(shared.QueryString("Filter", "absent"), "absent");
  EXPECT_EQ(shared.QueryString("Path", "absent"), "absent");
  EXPECT_EQ(shared.QueryString("DebugExtension"), "log");
}

TEST(LoggerSettings, ExtensionsThatLeaveTheLogFolderAreRefused) {
  const struct {
    const char* shared;
    const char* own;
    const char* effective;
  } cases[] = {{"txt", "", "txt"},
               {"../../etc/x", "", "log"},
               {"txt", "a/b", "log"},
               {"txt", "x\\y", "log"},
               {"", "trace", "trace"}};
  // An extension containing a slash, a backslash or a .. path falls back to log, even when the
  // shared one was fine: shared txt with own a/b gives log. An empty shared extension lets the
  // module's own trace through.
  int row = 0;
  for (const auto& c : cases) {
    const std::string root = "SOFTWARE\\ExtensionTest\\Row" + std::to_string(++row);
    WriteSetting(root + "\\Debug", "DebugExtension", c.shared);
    if (*c.own != '\0') WriteSetting(root + "\\Debug\\mod", "DebugExtension", c.own);
    EXPECT_EQ(LogSettings::Load(root, "mod").extension, c.effective) << "row " << row;
  }
}

// --- routing and format -------------------------------------------------------------------------------

TEST_F(LoggerTest, LinesGoWhereOptionsAndLevelSendThem) {
  // 0x01 is file only, 0x10 debugger only, 0x11 both, and 0x00 neither.
  const std::uint32_t optionSets[] = {0x01, 0x10, 0x11, 0x00};
  const struct {
    const char* kind;
    int minimumLevel;
  } kinds[] = {{"debug", 3}, {"info", 2}, {"warning", 1}, {"error", 1}, {"raw", 2}};
  for (std::uint32_t options : optionSets) {
    for (int level = 0; level <= 3; ++level) {
      Configure(level, options);
      // Removes the previous iteration's file so each count starts from nothing.
      std::filesystem::remove(LogPath());
      DebugOutputCapture capture;
      {
        CDebug logger("", kDefaultRegistryRoot);
        const std::string tag = "-" + std::to_string(options) + "-" + std::to_string(level) + "-";
        logger.LogDebug("debug%s", tag.c_str());
        logger.LogInfo("info%s", tag.c_str());
        logger.LogWarning("warning%s", tag.c_str());
        // DebugLocation builds an error entry from the file, stamp and line, and is then called
        // like printf.
        DebugLocation(&logger, __FILE__, QivLog::BuildStamp(), __LINE__)("error%s", tag.c_str());
        logger.LogRaw("raw%s\n", tag.c_str());
        logger.SaveCopy(nullptr);
        // At level 0 the logger starts no writer thread; any higher level starts one named
        // LogWriter. WaitUntil polls for it because it may appear after construction returns.
        if (level > 0) {
          EXPECT_TRUE(WaitUntil([] { return HasThreadNamed("LogWriter"); })) << "level " << level;
        } else {
          EXPECT_FALSE(HasThreadNamed("LogWriter"));
        }
      }
      const std::string file = LogText();
      for (const auto& kind : kinds) {
        const std::string text =
            std::string(kind.kind) + "-" + std::to_string(options) + "-" + std::to_string(level) + "-";
        const bool produced = level >= kind.minimumLevel;
        // A line reaches the file only when its level allows it and a low-nibble option bit is
        // set; the debugger copy needs a high-nibble bit. For options 0x10 at level 3, all five
        // kinds reach the debugger and none the file.
        EXPECT_EQ(CountOf(file, text), produced && (options & 0x0F) ? 1 : 0) << text << " in the file";
        EXPECT_EQ(capture.Count(text), produced && (options & 0xF0) ? 1 : 0)
            << text << " in the debugger output";
      }
    }
  }
}

TEST_F(LoggerTest, EachKindOfLineHasItsExactForm) {
  Configure(3);
  CDebug logger("", kDefaultRegistryRoot);
  logger.LogDebug("plain %d", 1);
  logger.LogWarning("careful %s", "now");
  // Error lines show only the name after the last slash or backslash, then the line number, the
  // stamp as ver, and a memory figure in MB.
  DebugLocation(&logger, "/src/net/Slave.cpp", "Sun Dec 13 14:05:09 2026", 42)("failed %d", 7);
  DebugLocation(&logger, "C:\\src\\run\\Terminal.cpp", "stamp", 9)("windows path");
  // LogRaw adds no prefix and no line feed, so the next line's prefix follows this text on the
  // same line.
  logger.LogRaw("raw without line feed");
  std::thread([&] { logger.LogInfo("from another thread"); }).join();
  logger.SaveCopy("");

  const std::vector<std::string> lines = SplitCrLfLines(LogText());
  // Five lines rather than six, because the raw text and the other thread's line share one.
  ASSERT_EQ(lines.size(), 5u) << LogText();
  const std::string prefix = kLinePattern;
  const std::regex main(R"(.*\(MAIN\)\].*)");
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(prefix + " plain 1"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(prefix + " !WARNING! careful now"))) << lines[1];
  EXPECT_TRUE(std::regex_match(
      lines[2],
      std::regex(prefix + R"( #\* ERROR \*# failed 7 \(file:Slave\.cpp line:42 ver:Sun Dec 13 14:05:09 2026 )"
                          R"(memory:[1-9]\d* MB\))")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(
      lines[3],
      std::regex(prefix +
                 R"( #\* ERROR \*# windows path \(file:Terminal\.cpp line:9 ver:stamp memory:\d+ MB\))")))
      << lines[3];
  EXPECT_TRUE(
      std::regex_match(lines[4], std::regex("raw without line feed" + prefix + " from another thread")))
      << lines[4];
  // The four lines logged by the thread that runs the test carry (MAIN); the line from the other
  // thread does not.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::regex_match(lines[i], main)) << lines[i];
  EXPECT_FALSE(std::regex_match(lines[4], main));
}

TEST_F(LoggerTest, CallerTextIsNeverUsedAsAFormat) {
  Configure(3, 0x11);
  DebugOutputCapture capture;
  CDebug logger("", kDefaultRegistryRoot);
  // If this text were used as a format, its conversions would be expanded. The counts below show
  // it appearing verbatim instead.
  const char* hostile = "100% done %s%s%n%x";
  logger.LogInfo("%s", hostile);
  logger.LogErrorText(__FILE__, __LINE__, QivLog::BuildStamp(), hostile);
  logger.LogText(hostile);
  logger.Write(hostile);
  logger.SaveCopy("");
  EXPECT_EQ(CountOf(LogText(), hostile), 4) << LogText();
  // Four entries reach the file but three reach the debugger output, so one of the four calls
  // writes to the file only.
  EXPECT_EQ(capture.Count(hostile), 3);
}

TEST_F(LoggerTest, LongLinesAreCutButStayLines) {
  Configure(2, 0x11);
  DebugOutputCapture capture;
  CDebug logger("", kDefaultRegistryRoot);
  const std::string longText(5000, 'x');
  logger.LogInfo("%s", longText.c_str());
  logger.LogInfo("next");
  logger.SaveCopy("");
  const std::vector<std::string> lines = SplitCrLfLines(LogText());
  ASSERT_EQ(lines.size(), 2u);
  // The file keeps 4094 characters of the 5000-character line, prefix included, before its CRLF.
  // The debugger copy is cut to 2048 characters and still ends in its line feed.
  EXPECT_EQ(lines[0].size(), 4094u);
  EXPECT_NE(lines[1].find(" next"), std::string::npos);
  const std::vector<std::string> copies = capture.Texts();
  const auto copy = std::find_if(copies.begin(), copies.end(),
                                 [](const std::string& t) { return t.find("xxx") != std::string::npos; });
  ASSERT_NE(copy, copies.end());
  EXPECT_EQ(copy->size(), 2048u);
  EXPECT_EQ(copy->back(), '\n');
}

// What reaches the file is the finished lines (each one as the debugger copy shows it) and the start-up
// block, every line feed written as carriage return and line feed, and the overflow notice before the lines
// of a batch that lost some.
TEST_F(LoggerTest, TheFileHoldsTheFinishedLinesByteForByte) {
  // Mirrors the file form: every \n becomes \r\n and any \r already present is kept, so "a\r\n"
  // becomes "a\r\r\n".
  const auto fileForm = [](const std::string& text) {
    std::string file;
    for (char c : text) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return file;
  };
  Configure(0, 0x11);  // no writer: the test writes the batches
  CDebug logger("", kDefaultRegistryRoot);
  // Raised only after construction: built at level 0, the logger has no writer, so lines wait in
  // the queue until SaveCopy writes them.
  logger.SetLevel(3);
  std::string expected;
  // The start-up block does not pass through the debugger capture, so its lines are added from
  // StartupHeaderLines directly.
  for (const std::string& line : StartupHeaderLines()) expected += fileForm(line);
  {
    DebugOutputCapture capture;
    logger.WriteStartupHeader();
    logger.LogDebug("debug %d", 1);
    logger.LogInfo("info with\nline feeds\r\ninside");
    logger.LogWarning("warning %c after a NUL", 0);
    DebugLocation(&logger, "/src/a.cpp", "stamp", 3)("error %s", "text");
    logger.LogErrorText("b.cpp", 4, "stamp", "error text");
    logger.LogRaw("raw without line feed");
    logger.LogRaw("\n\n\nraw\r\n");
    std::thread([&] { logger.LogInfo("from another thread"); }).join();
    logger.SaveCopy("");
    // The debugger copies, in file form, must make up exactly the rest of the file, in order and
    // byte for byte.
    for (const std::string& copy : capture.Texts()) expected += fileForm(copy);
  }
  ASSERT_EQ(LogText(), expected);

  DebugOutputCapture capture;
  // Against the default bound of 5000 the queue keeps 5001 lines, so exactly the first one is
  // dropped and counted.
  for (int i = 1; i <= 5002; ++i) logger.LogInfo("line %d", i);  // one more than the queue holds
  logger.SaveCopy("");
  const std::vector<std::string> copies = capture.Texts();
  ASSERT_EQ(copies.size(), 5002u);
  expected += "\r\n##### Log queue overflow (max size:5000). 1 log lines skipped #####\r\n\r\n";
  for (std::size_t i = 1; i < copies.size(); ++i) expected += fileForm(copies[i]);
  EXPECT_TRUE(LogText() == expected);
}

// A text that ends in a line feed keeps it when it is cut, so the next text starts a line of its own.
TEST_F(LoggerTest, QueuedTextsAreCutToTheLongestLineOnEveryPath) {
  const std::string longText(5000, 'w');
  const std::string longLine = longText + "\n";
  const struct {
    const char* path;
    std::function<void(CDebug&)> log;
    std::string expected;
  } cases[] = {
      {"Write", [&](CDebug& logger) { logger.Write(longText.c_str()); }, std::string(4095, 'w')},
      {"LogRaw", [&](CDebug& logger) { logger.LogRaw("%s", longText.c_str()); }, std::string(4095, 'w')},
      {"Write line", [&](CDebug& logger) { logger.Write(longLine.c_str()); },
       std::string(4094, 'w') + "\r\n"},
      {"LogRaw line", [&](CDebug& logger) { logger.LogRaw("%s", longLine.c_str()); },
       std::string(4094, 'w') + "\r\n"},
      {"LogRaw format line", [&](CDebug& logger) { logger.LogRaw("%s\n", longText.c_str()); },
       std::string(4094, 'w') + "\r\n"},
  };
  for (const auto& c : cases) {
    // Level 2 with options 1 sends these lines to the file only.
    Configure(2);
    std::filesystem::remove(LogPath());
    CDebug logger("", kDefaultRegistryRoot);
    c.log(logger);
    logger.Write("next");
    logger.SaveCopy("");
    const std::string text = LogText();
    EXPECT_TRUE(text == c.expected + "next")
        << c.path << ": " << text.size() << " bytes ending in \""
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 8)) << "\"";
  }
}

// The filter works only on file lines: info and raw lines without ABC stay out of the file, errors
// are kept without it, and the debugger output still gets the plain line.
TEST_F(LoggerTest, FilterSelectsFileLinesButNotErrorsOrTheDebuggerCopy) {
  Configure(2, 0x11);
  WriteSetting(ModuleLogKey(), "Filter", "ABC");
  DebugOutputCapture capture;
  {
    CDebug logger("", kDefaultRegistryRoot);
    logger.LogInfo("has ABC inside");
    logger.LogInfo("plain line");
    logger.LogRaw("raw ABC");
    logger.LogRaw("raw plain");
    DebugLocation(&logger, __FILE__, "stamp", 1)("error without the word");
    logger.SaveCopy("");
  }
  const std::string file = LogText();
  EXPECT_EQ(CountOf(file, "has ABC inside"), 1);
  EXPECT_EQ(CountOf(file, "raw ABC"), 1);
  EXPECT_EQ(CountOf(file, "error without the word"), 1);
  EXPECT_EQ(CountOf(file, "plain"), 0);
  EXPECT_EQ(capture.Count("plain line"), 1);

  WriteSetting(ModuleLogKey(), "Filter", "[CPU=");  // a filter met by every prefix
  std::filesystem::remove(LogPath());
  // The filter is matched against the whole line, prefix included, which is why "[CPU=" lets every
  // line through.
  CDebug logger("", kDefaultRegistryRoot);
  logger.LogInfo("any line");
  logger.SaveCopy("");
  EXPECT_EQ(CountOf(LogText(), "any line"), 1);
}

// --- queue, writer and shutdown -------------------------------------------------------------------------

TEST_F(LoggerTest, AFullQueueDropsTheOldestLinesAndReportsThem) {
  Configure(0);  // no writer: the test writes the batch itself
  CDebug logger("", kDefaultRegistryRoot);
  logger.SetLevel(2);
  for (int i = 1; i <= 5002; ++i) logger.LogInfo("line %d", i);
  // 5002 lines are added and 5001 kept: a bound of 5000 lets one extra line wait, as the queue
  // tests show for bounds 2 and 0.
  EXPECT_EQ(logger.QueuedLineCount(), 5001u);
  logger.SaveCopy("");
  const std::string file = LogText();
  // rfind with position 0 can match only at the start, so this checks that the file begins with
  // the notice.
  ASSERT_EQ(file.rfind("\r\n##### Log queue overflow (max size:5000). 1 log lines skipped #####\r\n\r\n", 0),
            0u)
      << file.substr(0, 200);
  EXPECT_EQ(CountOf(file, " line 1\r\n"), 0);
  const std::vector<std::string> lines = SplitCrLfLines(file);
  // The split gives an empty line, the notice, another empty line, then the 5001 kept lines, so
  // line i sits at index i + 1.
  ASSERT_EQ(lines.size(), 3u + 5001u);
  for (int i = 2; i <= 5002; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i + 1)];
    ASSERT_EQ(line.substr(line.rfind(' ')), " " + std::to_string(i)) << line;
  }
}

// Shutdown writes the queued line first. After it, the level reads 0, new lines are not queued,
// and the writer thread goes away.
TEST_F(LoggerTest, ShutdownWritesWhatIsQueuedThenStopsLogging) {
  Configure(2);
  CDebug logger("", kDefaultRegistryRoot);
  logger.LogInfo("Relio STOPPED");
  logger.Shutdown();
  EXPECT_EQ(CountOf(LogText(), "Relio STOPPED"), 1);
  EXPECT_TRUE(WaitUntil([] { return !HasThreadNamed("LogWriter"); }));

  logger.LogWarning("after shutdown");
  EXPECT_EQ(logger.QueuedLineCount(), 0u);
  EXPECT_EQ(logger.GetLevel(), 0);
}

// StopAndWait must end the writer with the notice WAIT_OBJECT_0 + 1, and Terminate with
// WAIT_OBJECT_0 + 0, each sent exactly once to the debugger output.
TEST_F(LoggerTest, TheWriterReportsHowItWasEnded) {
  Configure(0);
  CDebug logger("", kDefaultRegistryRoot);
  const struct {
    bool terminate;
    const char* notice;
  } cases[] = {{false, "LogWriter: WAIT_OBJECT_0 + 1\r\n"}, {true, "LogWriter: WAIT_OBJECT_0 + 0\r\n"}};
  for (const auto& c : cases) {
    std::atomic<bool> passStarted{false};
    // The probe's first call shows that a pass has started. Returning 1000 MiB reports enough
    // room, so the pass goes on normally.
    logger.File().SetFreeSpaceProbe([&](const std::string&) {
      passStarted = true;
      return std::uint64_t{1000};
    });
    DebugOutputCapture capture;
    // Built directly over a logger that has no writer of its own (level 0). The period is long
    // enough that the writer ends only on request.
    LogWriter writer(logger, 1000000000);
    ASSERT_TRUE(WaitUntil([&] { return passStarted.load(); }));
    if (c.terminate) {
      writer.Terminate();
    } else {
      writer.StopAndWait();
    }
    EXPECT_TRUE(writer.IsStopping());
    EXPECT_EQ(capture.Count(c.notice), 1) << c.notice;
    EXPECT_FALSE(writer.IsRunning());
  }
}

TEST_F(LoggerTest, AStopRequestAsksTheWriterToEndWithoutWaitingForIt) {
  Configure(0);
  CDebug logger("", kDefaultRegistryRoot);
  LogWriter writer(logger, 1000000000);
  // RequestStop sets the stopping state without joining, so the thread is still alive until
  // StopAndWait ends it.
  writer.RequestStop();
  EXPECT_TRUE(writer.IsStopping());
  EXPECT_TRUE(writer.IsRunning());  // still waiting for its next pass
  writer.StopAndWait();
  EXPECT_FALSE(writer.IsRunning());
}

TEST_F(LoggerTest, TheWriterAppendsEveryPeriodAndDestructionWritesTheRest) {
  Configure(2, 1, 0);  // passes back to back
  {
    CDebug logger("", kDefaultRegistryRoot);
    logger.LogInfo("picked up by the writer");
    // The writer's pass times are not known, so WaitUntil polls the file.
    EXPECT_TRUE(WaitUntil([&] { return CountOf(LogText(), "picked up by the writer") == 1; }));
    logger.LogInfo("written at destruction");
  }
  // The second line had no guaranteed pass before the block ended, so finding it shows that
  // destruction wrote it.
  EXPECT_EQ(CountOf(LogText(), "written at destruction"), 1);
}

TEST_F(LoggerTest, LinesOfManyThreadsArriveWholeOnceAndInOrder) {
  Configure(2, 1, 0);
  // Raises the bound so no line is dropped, since the order check below allows no gaps.
  WriteSetting(SharedLogKey(), "DebugQueueMaxLines", "1000000");
  constexpr int kThreads = 16;
  constexpr int kLines = 3000;
  {
    CDebug logger("", kDefaultRegistryRoot);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&logger, t] {
        for (int i = 0; i < kLines; ++i) logger.LogInfo("thread %d line %d end", t, i);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const std::regex whole(std::string(kLinePattern) + R"( thread (\d+) line (\d+) end)");
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : SplitCrLfLines(LogText())) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    // Group 1 is the optional (MAIN) of kLinePattern, so the thread number is group 2 and the line
    // number group 3.
    const int thread = std::stoi(match[2]);
    ASSERT_EQ(std::stoi(match[3]), next[thread]++) << line;
  }
  // Each thread's count must reach kLines: nothing was lost or written twice.
  for (int count : next) EXPECT_EQ(count, kLines);
}

TEST_F(LoggerTest, AFlushReturnsWithEarlierLinesInTheFileWhileOthersFlushToo) {
  Configure(2, 1, 0);  // the writer flushes back to back as well
  WriteSetting(SharedLogKey(), "DebugQueueMaxLines", "1000000");
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> missing{0};
  {
    CDebug logger("", kDefaultRegistryRoot);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread flushes with SaveCopy("") right after logging and then reads the file. Its
      // line must already be there, even while the writer and the other threads flush at the same
      // time.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          logger.LogInfo("thread %d line %d end", t, i);
          logger.SaveCopy("");
          const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + " end";
          if (LogText().find(line) == std::string::npos) ++missing;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(missing.load(), 0);
  // A single digit is enough for the thread number because kThreads is 4.
  const std::regex whole(std::string(kLinePattern) + R"( thread (\d) line (\d+) end)");
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : SplitCrLfLines(LogText())) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    ASSERT_EQ(std::stoi(match[3]), next[std::stoi(match[2])]++) << line;
  }
}

TEST_F(LoggerTest, NoFreeSpaceDropsLinesAndWarnsOncePerShortage) {
  Configure(2, 1, 0);
  CDebug logger("", kDefaultRegistryRoot);
  std::atomic<std::uint64_t> freeMiB{0};
  // The probe first reports 0 MiB, so the writer's passes drop the queued lines and write the
  // warning once per shortage rather than once per pass.
  logger.File().SetFreeSpaceProbe([&](const std::string&) { return freeMiB.load(); });
  const auto warnings = [&] { return CountOf(LogText(), "INSUFFISIENT DISK SPACE!!!"); };

  ASSERT_TRUE(WaitUntil([&] { return warnings() == 1; }));
  logger.LogInfo("dropped while full");
  ASSERT_TRUE(WaitUntil([&] { return logger.QueuedLineCount() == 0; }));
  // The block is 38 bytes: three CRLFs, the 26-character text, then three CRLFs. Finding it at
  // size - 38 shows it ends the file, with the dropped line not written after it.
  EXPECT_EQ(LogText().rfind("\r\n\r\n\r\nINSUFFISIENT DISK SPACE!!!\r\n\r\n\r\n"), LogText().size() - 38);

  freeMiB = 1000;
  logger.LogInfo("written again");
  ASSERT_TRUE(WaitUntil([&] { return CountOf(LogText(), "written again") == 1; }));
  freeMiB = 0;
  // Room came back and then ran out again, which counts as a new shortage and gives a second
  // warning.
  ASSERT_TRUE(WaitUntil([&] { return warnings() == 2; }));
  EXPECT_EQ(CountOf(LogText(), "dropped while full"), 0);
}

TEST_F(LoggerTest, StartupHeaderHasSixLinesWhenFileOutputIsOn) {
  const struct {
    int level;
    std::uint32_t options;
    bool written;
  } cases[] = {{1, 0x01, true}, {0, 0x01, false}, {2, 0x10, false}};
  for (const auto& c : cases) {
    Configure(c.level, c.options);
    std::filesystem::remove(LogPath());
    CDebug logger("", kDefaultRegistryRoot);
    logger.WriteStartupHeader();
    logger.SaveCopy("");
    const std::vector<std::string> lines = SplitCrLfLines(LogText());
    if (!c.written) {
      EXPECT_TRUE(lines.empty()) << c.level;
      continue;
    }
    ASSERT_EQ(lines.size(), 6u);
    // A line of 117 equals signs frames the header above and below.
    EXPECT_EQ(lines[0], std::string(117, '='));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(CPU: \d+ x \S* \d+ MHz, RAM: [1-9]\d* MB)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"(Platform: OS: .+, VER: .+, BLD: .+, TYP: Linux, EDT: .+, MPS: .+\.)")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Version:  \(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\))")))
        << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("Computer: .+, User: .*, Module: .*logger_test\\.run")))
        << lines[4];
    EXPECT_EQ(lines[5], lines[0]);
  }
}

TEST_F(LoggerTest, ZeroDebugTimeStartsANewFileAtEveryStart) {
  Configure(1);
  WriteSetting(SharedLogKey(), "DebugTime", "0");
  // DebugTime 0 means the previous run's file is no longer at its path after construction. At
  // level 1 nothing was logged, so no new file has appeared yet.
  WriteFile(LogPath(), "from the last run\r\n");
  CDebug logger("", kDefaultRegistryRoot);
  EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LoggerTest, ConstructionAnnouncesTheChosenFile) {
  Configure(0);
  DebugOutputCapture capture;
  CDebug logger("", kDefaultRegistryRoot);
  // Construction reports the chosen path and the registry root to the debugger output, even at
  // level 0.
  EXPECT_EQ(logger.GetLogFilePath(), LogPath());
  EXPECT_TRUE(capture.Contains("Process '" + TestModuleName() + "': write log to: '" + LogPath() +
                               "' and using registry: 'SOFTWARE\\Qiv\\Vantorel'"));
}

TEST_F(LoggerTest, SaveCopyCopiesTheLogFile) {
  Configure(2);
  CDebug logger("", kDefaultRegistryRoot);
  logger.LogInfo("copied line");
  const std::string copy = folder_ + "/copy.txt";
  // The old content is longer than the copy, so equality shows the copy replaces the file rather
  // than overwriting only its start. A path in a missing folder makes SaveCopy return false.
  WriteFile(copy, "old content that is longer than the copy will be, much longer, really much longer");
  EXPECT_TRUE(logger.SaveCopy(copy.c_str()));
  EXPECT_EQ(ReadFile(copy), LogText());
  EXPECT_FALSE(logger.SaveCopy((folder_ + "/no/such/folder/copy").c_str()));
}

TEST_F(LoggerTest, BinaryDumpShowsHexAndPrintableCharacters) {
  Configure(3);
  CDebug logger("", kDefaultRegistryRoot);
  const unsigned char bytes[18] = {'A', 'b', '1', ' ', 0x00, 0xFF, 'x', 'y', 'z',
                                   '.', '-', 'Q', 'r', 's',  't',  'u', 'V', 0x10};
  // Rows hold 16 bytes in lowercase hex, then a tab, then the bytes again with letters and digits
  // shown and every other byte, space and '-' included, shown as '.'. So 18 bytes give one full
  // row and a row of 2.
  logger.LogBinaryDump(bytes, sizeof bytes);
  logger.SaveCopy("");
  const std::vector<std::string> lines = SplitCrLfLines(LogText());
  ASSERT_EQ(lines.size(), 4u);
  // The address is 16 uppercase hex digits and is separated from Size by a tab.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(Begin Binary Dump \(Address:[0-9A-F]{16}	 Size:18\))")))
      << lines[0];
  EXPECT_EQ(lines[1], "41 62 31 20 00 ff 78 79 7a 2e 2d 51 72 73 74 75 \tAb1...xyz..Qrstu");
  EXPECT_EQ(lines[2], "56 10 \tV.");
  EXPECT_EQ(lines[3].rfind("End Binary Dump (Address:", 0), 0u);
}

// --- processes ------------------------------------------------------------------------------------------

// Logs `lines` lines tagged with `tag` through a logger of its own, then shuts it down.
void LogLinesAndShutDown(const std::string& tag, int lines) {
  // A logger of its own per process. Shutdown writes the whole queue before returning.
  CDebug logger("", kDefaultRegistryRoot);
  for (int i = 0; i < lines; ++i) logger.LogInfo("%s line %d end", tag.c_str(), i);
  logger.Shutdown();
}

TEST_F(LoggerTest, TwoProcessesShareOneFileLineByLine) {
  // Both processes append to the same file with passes back to back. Every line must be whole, and
  // each process's numbers must run in order with none missing.
  Configure(2, 1, 0);
  WriteSetting(SharedLogKey(), "DebugQueueMaxLines", "1000000");
  constexpr int kLines = 20000;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit skips atexit handlers and static destructors, which belong to the parent's test run,
    // not the child's.
    LogLinesAndShutDown("child", kLines);
    ::_exit(0);
  }
  LogLinesAndShutDown("parent", kLines);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::regex whole(std::string(kLinePattern) + R"( (child|parent) line (\d+) end)");
  std::map<std::string, int> next;
  for (const std::string& line : SplitCrLfLines(LogText())) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    ASSERT_EQ(std::stoi(match[3]), next[match[2]]++) << line;
  }
  EXPECT_EQ(next["child"], kLines);
  EXPECT_EQ(next["parent"], kLines);
}

// Another process holds the log's mutex past a batch's wait (it is stopped, as in a debugger): the batch's
// lines wait in the queue for the next pass, within the queue's bound, and the overflow notice counts the
// lines that bound dropped meanwhile. Nothing is lost without a trace in the file.
TEST_F(LoggerTest, ABatchWhoseMutexTimedOutWaitsInTheQueueForTheNextPass) {
  Configure(0);  // no writer: the test writes the batches
  CDebug logger("", kDefaultRegistryRoot);
  logger.SetLevel(2);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The child creates the mutex named after the module, which is the log's mutex, and takes it.
    // It reports through the pipe and then stops itself with SIGSTOP while still holding it.
    platform::HANDLE mutex = platform::CreateMutexA(nullptr, false, TestModuleName().c_str());
    const bool held =
        mutex != nullptr && platform::WaitForSingleObject(mutex, 1000) == platform::WAIT_OBJECT_0;
    const char answer = held ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    ::raise(SIGSTOP);
    if (held) platform::ReleaseMutex(mutex);
    platform::CloseHandle(mutex);
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = '0';
  // read blocks until the child has answered, so the mutex is known to be held before any line is
  // logged.
  const bool holding = ::read(ready[0], &answer, 1) == 1 && answer == '1';
  ::close(ready[0]);
  const auto endHolder = [&] {
    ::kill(holder, SIGCONT);
    int status = 0;
    ::waitpid(holder, &status, 0);
  };
  // If the child could not take the mutex it still stops itself, so it is resumed and reaped
  // before the assertion ends the test.
  if (!holding) endHolder();
  ASSERT_TRUE(holding);

  DebugOutputCapture capture;
  for (int i = 1; i <= 3000; ++i) logger.LogInfo("line %d", i);
  logger.SaveCopy("");  // waits for the mutex as long as ever, then keeps the lines
  EXPECT_TRUE(capture.Contains("CDebug cannot get mutex ownership due to time-out\n"));
  // The timed-out batch went back to the queue, so all 3000 lines still wait.
  EXPECT_EQ(logger.QueuedLineCount(), 3000u);
  // Another 3000 lines go past the 5001 the queue keeps, so 6000 - 5001 = 999 of the oldest are
  // dropped and counted.
  for (int i = 3001; i <= 6000; ++i) logger.LogInfo("line %d", i);
  // Resuming the child lets it release the mutex and exit, so the next SaveCopy gets the mutex.
  endHolder();
  logger.SaveCopy("");

  // The queue holds 5000 lines and one more: of the 6000, the oldest 999 were dropped and counted.
  const std::string file = LogText();
  ASSERT_EQ(
      file.rfind("\r\n##### Log queue overflow (max size:5000). 999 log lines skipped #####\r\n\r\n", 0), 0u)
      << file.substr(0, 200);
  const std::vector<std::string> lines = SplitCrLfLines(file);
  ASSERT_EQ(lines.size(), 3u + 5001u);
  for (int i = 1000; i <= 6000; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i - 1000 + 3)];
    ASSERT_EQ(line.substr(line.rfind(' ')), " " + std::to_string(i)) << line;
  }
}

// The process id and thread id are kept between lines; a forked child must show its own.
TEST_F(LoggerTest, AForkedChildLogsItsOwnProcessAndThreadIds) {
  Configure(0);  // no writer thread that the child would lack
  CDebug logger("", kDefaultRegistryRoot);
  logger.SetLevel(2);
  // The parent logs and flushes before the fork, so ids already kept from the parent's lines are
  // in place when the child logs.
  logger.LogInfo("parent before");
  logger.SaveCopy("");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    logger.LogInfo("child main thread");
    std::thread([&] { logger.LogInfo("child other thread"); }).join();
    logger.SaveCopy("");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  logger.LogInfo("parent after");
  logger.SaveCopy("");

  // Eight digits with leading zeros, as the prefix shows PID and TID.
  const auto idText = [](long id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08ld", id);
    return std::string(text);
  };
  // Group 1 is the process id, group 2 the thread id, group 3 the optional (MAIN), and group 4 the
  // message.
  const std::regex ids(R"(.*\[PID=(\d{8})\]:\[[A-Z_]+\]:\[TID=(\d{8})(\(MAIN\))?\].* )"
                       R"((parent before|parent after|child main thread|child other thread)$)");
  std::map<std::string, std::pair<std::string, std::string>> seen;  // text -> process id, thread id
  for (const std::string& line : SplitCrLfLines(LogText())) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, ids)) << line;
    seen[match[4]] = {match[1], match[2]};
  }
  ASSERT_EQ(seen.size(), 4u) << LogText();
  EXPECT_EQ(seen["parent before"].first, idText(::getpid()));
  EXPECT_EQ(seen["parent after"].first, idText(::getpid()));
  EXPECT_EQ(seen["child main thread"].first, idText(child));
  EXPECT_EQ(seen["child main thread"].second, idText(child));  // a child's first thread has its process's id
  EXPECT_EQ(seen["child other thread"].first, idText(child));
  // The child's second thread must show an id of its own, not one reused from the thread that
  // logged before it.
  EXPECT_NE(seen["child other thread"].second, idText(child));
}

TEST_F(LoggerTest, TheProcessLoggerWritesItsLastLinesAtExitWhileThreadsStillLog) {
  // The child uses the process logger with back-to-back passes while a detached thread keeps
  // logging. std::exit must still leave the located error and "last words" in the file exactly
  // once.
  Configure(2, 1, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CDebug* logger = GetProcessLogger();
    static std::atomic<bool> logging{false};
    std::thread([] {
      for (;;) {
        GetProcessLogger()->LogInfo("late line");
        logging = true;
        // Paces the lines (the stimulus, nothing is waited for): a flood would overflow the bounded queue,
        // which drops the oldest lines, the ones looked for among them.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }).detach();
    // Exits with code 3 if the thread never logged, so the parent's exit-status check fails
    // instead of the child going on.
    if (!WaitUntil([] { return logging.load(); })) std::_Exit(3);
    QIV_DEBUG_LOCATION("located error %d", 5);
    logger->LogInfo("last words");
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string file = LogText();
  EXPECT_EQ(CountOf(file, "last words"), 1);
  // QIV_DEBUG_LOCATION fills in this source's file name and line number, and the error entry keeps
  // only the name after the last separator.
  EXPECT_NE(file.find("located error 5 (file:logger_test.cpp line:"), std::string::npos);
}

// The stamp error entries carry has the form of a compiler's file stamp, the day padded with a blank.
TEST(ProcessLogger, BuildStampHasTheFileStampForm) {
  // The day of the month is padded with a blank, so day 5 reads "Dec  5" with two spaces.
  EXPECT_TRUE(
      std::regex_match(BuildStamp(), std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) )"
                                                R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                                                R"(( [1-9]|[12]\d|3[01]) \d\d:\d\d:\d\d \d{4})")))
      << BuildStamp();
}

TEST(ProcessLogger, IsCreatedOnceAndCanBeReplaced) {
  CDebug* first = GetProcessLogger();
  EXPECT_EQ(GetProcessLogger(), first);
  // Before any logger is set, CreateProcessLogger returns the logger that GetProcessLogger already
  // made.
  EXPECT_EQ(CreateProcessLogger(), first);
  CDebug other("", kDefaultRegistryRoot);
  SetProcessLogger(&other);
  EXPECT_EQ(GetProcessLogger(), &other);
  // A logger handed out stays valid after it was replaced: shut down, it takes calls and writes nothing.
  EXPECT_EQ(first->GetLevel(), 0);
  first->LogInfo("after its replacement %d", 1);
  CDebug* owned = CreateProcessLogger();
  // CreateProcessLogger now returns a logger other than the installed one and leaves the installed
  // one in place.
  EXPECT_NE(owned, &other);
  EXPECT_EQ(GetProcessLogger(), &other);
  // Installs the owned logger before this test ends, so the process logger no longer points at
  // `other`, which is destroyed when its scope closes.
  SetProcessLogger(owned);
  EXPECT_EQ(GetProcessLogger(), owned);
}

}  // namespace
}  // namespace QivLog
