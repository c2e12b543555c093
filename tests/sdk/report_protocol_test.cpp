// The report protocol: command framing, input-report unpacking and event reading with its checks.
#include "ReportProtocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Dravo::protocol;

// Pads with zeros up to ReportSize.
std::vector<uint8_t> Padded(std::vector<uint8_t> head) {
  head.resize(ReportSize, 0);
  return head;
}

std::vector<uint8_t> ToVector(const Report& report) {
  return std::vector<uint8_t>(report.begin(), report.end());
}

TEST(SdkReportProtocolTest, FramesCommandsAsThirtyTwoByteReports) {
  struct Case {
    const char* name;
    Command command;
    std::vector<uint8_t> expected;
  };
  // Each frame is report id 1, then the command code, then the arguments lowest byte first. For
  // example, 30000 = 0x7530 gives 30 75 00 00, and 300000 = 0x493E0 gives E0 93 04 00.
  const Case cases[] = {
      {"switch output 5 on", Command(CommandSetOutputState).u8(5).u8(1), Padded({1, 6, 5, 1})},
      {"watchdog long form", Command(CommandSetupWatchdog).u32(30000).u32(300000).u8(3),
       Padded({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3})},
      {"watchdog short form", Command(CommandSetupWatchdog).u32(30000), Padded({1, 7, 0x30, 0x75, 0, 0})},
      {"restart watchdog", Command(CommandRestartWatchdog), Padded({1, 8})},
      {"temperature limits", Command(CommandTemperatureState).u32(0x01020304).u32(0xFFFFFFFF),
       Padded({1, 18, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToVector(FrameOutputReport(c.command.bytes())), c.expected);
  }
}

TEST(SdkReportProtocolTest, RefusesACommandLongerThanOneReport) {
  // The code plus 30 bytes is 31 bytes, which with the report id fills the report. One byte more
  // must throw std::length_error.
  Command command(CommandSetClock);
  for (int i = 0; i < 30; ++i) {
    command.u8(0xEE);
  }
  EXPECT_NO_THROW(FrameOutputReport(command.bytes()));  // 31 bytes: fills the report exactly
  command.u8(0xEE);
  EXPECT_THROW(FrameOutputReport(command.bytes()), std::length_error);
}

TEST(SdkReportProtocolTest, UnpacksTheEventOfAnInputReport) {
  struct Case {
    const char* name;
    std::vector<uint8_t> read;
    uint32_t count;
    std::vector<uint8_t> expected;
  };
  // Input reports carry id 2, and the event is every byte after it. Any other id gives an empty
  // event.
  std::vector<uint8_t> full = Padded({2, 3, 7, 1});
  std::vector<uint8_t> oversized = full;
  oversized.resize(40, 0xCC);
  // count is the number of bytes read. A count above the buffer is cut to 32, so the 0xCC bytes
  // past the report never reach the event.
  const Case cases[] = {
      {"full report", full, 32, std::vector<uint8_t>(full.begin() + 1, full.end())},
      {"short report", {2, 3, 7}, 3, {3, 7}},
      {"report id 1", {1, 3, 7}, 3, {}},
      {"report id alone", {2}, 1, {}},
      {"count above the buffer is cut to 32", oversized, 40,
       std::vector<uint8_t>(full.begin() + 1, full.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = UnpackInputReport(c.read.data(), c.count);
    EXPECT_EQ(std::vector<uint8_t>(event->data(), event->data() + event->size()), c.expected);
  }
}

bb::ByteBuffer EventBuffer(const std::vector<uint8_t>& bytes) {
  return bb::ByteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(SdkReportProtocolTest, ReadsEveryEventKind) {
  struct Case {
    std::vector<uint8_t> bytes;
    Event expected;
  };
  // Time stamp 0x11223344 seconds, second field 0x55667788.
  const std::vector<uint8_t> time = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
  // Appends the 8 time bytes after the code and its fields, then pads with zeros up to padTo.
  auto with = [&](std::vector<uint8_t> head, size_t padTo) {
    head.insert(head.end(), time.begin(), time.end());
    head.resize(padTo, 0);
    return head;
  };
  const Dravo::sDateTime stamp{0x11223344, 0x55667788};
  // Input (3) and output (5) events carry a channel and then a state. Watchdog (9) and temperature
  // (19) events carry a state. Voltage (29) and dust (13) events carry a 32-bit value read lowest
  // byte first.
  const Case cases[] = {
      {with({3, 7, 1}, 31), {EventInputState, 7, 1, 0, stamp}},
      {with({5, 2, 5}, 31), {EventOutputState, 2, 5, 0, stamp}},  // a state byte is passed on as it is
      {with({9, 2}, 31), {EventWatchdogState, 0, 2, 0, stamp}},
      {with({19, 1}, 13), {EventTemperatureState, 0, 1, 0, stamp}},  // exactly the least length
      {with({29, 0x78, 0x56, 0x34, 0x12}, 13), {EventExternalVoltageValue, 0, 0, 0x12345678, stamp}},
      {with({13, 1, 0, 0, 0}, 31), {EventDustValue, 0, 0, 1, stamp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bytes[0]));
    bb::ByteBuffer buffer = EventBuffer(c.bytes);
    const Event event = ReadEvent(buffer);
    EXPECT_EQ(event.code, c.expected.code);
    EXPECT_EQ(event.channel, c.expected.channel);
    EXPECT_EQ(event.state, c.expected.state);
    EXPECT_EQ(event.value, c.expected.value);
    EXPECT_EQ(event.time.seconds, c.expected.time.seconds);
    EXPECT_EQ(event.time.extra, c.expected.time.extra);
  }
}

TEST(SdkReportProtocolTest, RejectsEmptyUnknownAndShortEvents) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool lengthError;
    std::string text;
  };
  // An empty buffer and an unknown code throw runtime_error. A short event throws length_error,
  // where Received counts the bytes after the code. For example, 13 bytes of 3 leave 12, one short
  // of the 13 an input event needs.
  const Case cases[] = {
      {"empty", {}, false, "Invalid report"},
      {"code 4", Padded({4}), false, "Unknown ReportId [4]"},
      {"code 0", {0}, false, "Unknown ReportId [0]"},
      {"code 255", {255, 1}, false, "Unknown ReportId [255]"},
      {"input event 12 bytes after the code", std::vector<uint8_t>(13, 3), true,
       "Report [3] size mismatch. Received[12]. Expected[13]"},
      {"output event alone", {5}, true, "Report [5] size mismatch. Received[0]. Expected[13]"},
      {"state event 11 bytes after the code",
       {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       true,
       "Report [11] size mismatch. Received[11]. Expected[12]"},
      {"value event 10 bytes after the code",
       {25, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       true,
       "Report [25] size mismatch. Received[10]. Expected[12]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bb::ByteBuffer buffer = EventBuffer(c.bytes);
    try {
      ReadEvent(buffer);
      // ADD_FAILURE does not stop the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const std::length_error& error) {
      EXPECT_TRUE(c.lengthError);
      EXPECT_EQ(std::string(error.what()), c.text);
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(c.lengthError);
      EXPECT_EQ(std::string(error.what()), c.text);
    }
  }
}

}  // namespace
