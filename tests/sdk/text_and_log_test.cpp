// Narrowing and widening of HID strings, and how a log line reaches the client's logger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Log.h"
#include "WideText.h"

namespace {

using namespace Dravo;

// Each wide unit keeps only its low byte, and a null pointer gives an empty string; U+00E9 becomes
// the byte 0xE9.
TEST(SdkWideTextTest, NarrowTakesTheLowByteOfEachUnit) {
  struct Case {
    const wchar_t* wide;
    std::string narrow;
  };
  const Case cases[] = {
      {nullptr, ""},        {L"", ""}, {L"SN-0001", "SN-0001"}, {L"caf\u00e9", "caf\xe9"},
      {L"A\u0141B", "AAB"},  // U+0141: low byte 0x41
      {L"A\u0100B", "A?B"},  // low byte 0 would cut the string
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(c.wide), c.narrow);
  }
}

// Bytes are read unsigned, so 0xE9 widens to U+00E9, not to a sign-extended value; narrowing it
// back gives the same bytes.
TEST(SdkWideTextTest, WidenTakesBytesAsUnsigned) {
  EXPECT_EQ(Widen("SN1"), std::wstring(L"SN1"));
  EXPECT_EQ(Widen("\xe9\xff"), std::wstring(L"\u00e9\u00ff"));
  EXPECT_EQ(Narrow(Widen("caf\xe9").c_str()), "caf\xe9");
}

TEST(SdkLogTest, FileNameIsThePartAfterTheLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/work/Sdk/src/DeviceImpl.cpp", "DeviceImpl.cpp"},
      {"C:\\Sdk\\src\\DravoImpl.cpp", "DravoImpl.cpp"},
      {"mixed\\dir/Log.cpp", "Log.cpp"},
      {"plain.cpp", "plain.cpp"},
      {"dir/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(detail::FileNameOf(c.path), c.name);
  }
}

struct Line {
  int level;
  std::string file;
  std::string function;
  std::string message;
};

// Records every line it gets and reports a fixed level; the line number argument is ignored.
class RecordingLogger : public ILogger {
 public:
  explicit RecordingLogger(int level) : m_level(level) {}
  int GetLevel() override { return m_level; }
  void Log(int level, const char* file, unsigned, const char* function, const char* message) override {
    lines.push_back({level, file, function, message});
  }
  std::vector<Line> lines;

 private:
  int m_level;
};

// Hands out the logger given at construction, which may be null.
class Service : public ILoggingService {
 public:
  explicit Service(ILogger* logger) : m_logger(logger) {}
  ILogger* GetLogger() override { return m_logger; }

 private:
  ILogger* m_logger;
};

// A line is written only when its level is at least the client's: client level 1 drops level 0 but
// writes 3, client level 4 drops 3.
TEST(SdkLogTest, LinesBelowTheClientsLevelAreNeitherBuiltNorWritten) {
  struct Case {
    int clientLevel;
    int lineLevel;
    bool written;
  };
  const Case cases[] = {{0, 0, true}, {0, 3, true}, {1, 0, false}, {1, 3, true}, {4, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clientLevel << " " << c.lineLevel);
    RecordingLogger logger(c.clientLevel);
    Service service(&logger);
    int built = 0;
    // The counter grows only if the message expression is evaluated, so a dropped line must leave
    // it at 0.
    auto count = [&] { return ++built; };
    DRAVO_LOG(service, c.lineLevel, "Dravo::Test::Run", "value " << count());
    ASSERT_EQ(logger.lines.size(), c.written ? 1u : 0u);
    EXPECT_EQ(built, c.written ? 1 : 0);
    if (c.written) {
      EXPECT_EQ(logger.lines[0].level, c.lineLevel);
      // The logged file is the bare name of this file, not its path.
      EXPECT_EQ(logger.lines[0].file, "text_and_log_test.cpp");
      EXPECT_EQ(logger.lines[0].function, "Dravo::Test::Run");
      EXPECT_EQ(logger.lines[0].message, "value 1");
    }
  }
}

// When building the message throws, three lines go out at the line's level: a fixed error text,
// the exception's text, and the message expression as written in the source.
TEST(SdkLogTest, AMessageThatThrowsWhileBuiltBecomesThreeLines) {
  RecordingLogger logger(0);
  Service service(&logger);
  auto fail = []() -> int { throw std::runtime_error("no text"); };
  DRAVO_LOG(service, 3, "Dravo::Test::Run", "value " << fail());
  ASSERT_EQ(logger.lines.size(), 3u);
  EXPECT_EQ(logger.lines[0].message, "Formatting message error");
  EXPECT_EQ(logger.lines[1].message, "no text");
  EXPECT_EQ(logger.lines[2].message, "\"value \" << fail()");
  for (const Line& line : logger.lines) {
    EXPECT_EQ(line.level, 3);
    EXPECT_EQ(line.function, "Dravo::Test::Run");
  }
}

TEST(SdkLogTest, NullOrThrowingLoggerIsHarmless) {
  // A service without a logger drops the line without throwing.
  Service none(nullptr);
  EXPECT_NO_THROW(DRAVO_LOG(none, 3, "f", "text"));

  class ThrowingLogger : public ILogger {
   public:
    explicit ThrowingLogger(bool inLevel) : m_inLevel(inLevel) {}
    int GetLevel() override {
      if (m_inLevel) throw 42;
      return 0;
    }
    void Log(int, const char*, unsigned, const char*, const char*) override {
      throw std::runtime_error("full");
    }

   private:
    bool m_inLevel;
  };
  // The logger throws either when asked its level, an int, or when writing, a standard exception;
  // DRAVO_LOG lets neither escape.
  for (bool inLevel : {true, false}) {
    ThrowingLogger logger(inLevel);
    Service service(&logger);
    EXPECT_NO_THROW(DRAVO_LOG(service, 0, "f", "text"));
  }
}

}  // namespace
