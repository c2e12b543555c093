// The device objects and the console view beyond the dispatch table: the watchdog's keep-alive thread, the
// board's objects letting go before the board is released, the sensor's own lock, the checked minimum
// change, the SDK's log lines, the console lines and a failed SDK.
#include <hidsim/protocol.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Device.h"
#include "LogCapture.h"
#include "Sensor.h"
#include "Vocabulary.h"
#include "messaging/CountedHandles.h"
#include "messaging/React.h"
#include "runner_harness.h"
#include "thread_state.h"
#include "wait_until.h"

namespace runnertest {
namespace {

#define BOARD_SN1 "serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<273>"

using relio::test::WaitUntil;

// The watchdog's keep-alive threads in this process.
std::vector<pid_t> KeepAliveThreads() {
  return relio::test::ThreadsNamed("relio-keepalive");
}

class DeviceObjects : public TerminalTest {
 protected:
  hidsim::Board& PlugAndOpen() {
    hidsim::Board& board = Sim().AddBoard(1, L"SN1");
    React("RELIO|1|CREATE|" BOARD_SN1);
    return board;
  }
};

TEST_F(DeviceObjects, WatchdogRestartKeepsOneKeepAliveThread) {
  hidsim::Board& board = PlugAndOpen();
  React("WATCHDOG|30|CREATE|parent_id<1>,reboot<30>,boot<300>,repeat<3>");
  ASSERT_TRUE(WaitUntil([&] { return KickCount(board) == 1; }));  // the first kick comes at once
  React("WATCHDOG|30|CHANGE|parent_id<1>,reboot<10>,boot<300>,repeat<3>");
  ASSERT_TRUE(WaitUntil([&] { return KickCount(board) == 2; }));
  const std::vector<pid_t> keepAlive = KeepAliveThreads();
  EXPECT_EQ(keepAlive.size(), 1u);
  // Asleep, the new thread has sent its first kick or is sending it (it sleeps nowhere else); with a reboot
  // time-out of 10 s its next kick is 5 s away.
  for (std::uint32_t id : keepAlive) EXPECT_TRUE(relio::test::WaitUntilAsleep(id));
  React("WATCHDOG|30|DELETE|");
  EXPECT_TRUE(KeepAliveThreads().empty());
  // The disarm is the last the board heard, after every kick of the threads now ended: none came twice.
  EXPECT_EQ(KickCount(board), 2u);
  EXPECT_EQ(Commands(board).back(), "7(4294967295,4294967295,0)");
}

// A reboot time-out of 0 s would have the keep-alive thread kick without pause: the watchdog stays bound
// and disarmed, with a warning, until a valid time-out comes. A refused time-out arms nothing either.
TEST_F(DeviceObjects, ZeroRebootArmsNothingUntilAValidPeriodComes) {
  relio::test::LogCapture log;
  hidsim::Board& board = PlugAndOpen();
  // 0, and seconds whose milliseconds would wrap to 0.
  for (const char* reboot : {"0", "536870912"}) {
    React(std::string("WATCHDOG|30|CHANGE|parent_id<1>,reboot<") + reboot + ">,boot<300>,repeat<3>");
    ASSERT_EQ(terminal->Watchdogs().size(), 1u);
    EXPECT_TRUE(terminal->Watchdogs().begin()->second->IsBound()) << reboot;
    EXPECT_FALSE(terminal->Watchdogs().begin()->second->IsArmed()) << reboot;
  }
  EXPECT_TRUE(KeepAliveThreads().empty());
  EXPECT_TRUE(Commands(board, true).empty());
  EXPECT_EQ(log.Count("stays disarmed"), 1);
  EXPECT_EQ(log.Count("[30] reboot \"536870912\" refused: beyond 4294967 s"), 1);

  React("WATCHDOG|30|CHANGE|parent_id<1>,reboot<30>,boot<300>,repeat<3>");
  ASSERT_TRUE(WaitUntil([&] { return KickCount(board) == 1; }));
  EXPECT_EQ(KeepAliveThreads().size(), 1u);
  // Back to 0: what was armed is disarmed and the kicks end.
  React("WATCHDOG|30|CHANGE|parent_id<1>,reboot<0>,boot<300>,repeat<3>");
  EXPECT_TRUE(KeepAliveThreads().empty());
  EXPECT_EQ(Commands(board, true).back(), "7(4294967295,4294967295,0)");
  EXPECT_EQ(KickCount(board), 1u);
}

TEST_F(DeviceObjects, SensorValuesWhileReconfiguredFromAnotherThread) {
  hidsim::Board& board = PlugAndOpen();
  React("TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<0>,maximum<60>,minimum<-30>");
  std::atomic<bool> done{false};
  std::thread values([&] {
    // A board reports as fast as it is read, no faster.
    for (unsigned i = 0; !done; ++i) {
      while (board.PendingReports() > 2 && !done) std::this_thread::yield();
      board.SetSensor(hidsim::SensorKind::Temperature, 50 + i % 20);
    }
  });
  for (int i = 0; i < 200; ++i) {
    React(i % 2 == 0 ? "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<0>,maximum<55>,minimum<-30>"
                     : "TEMPERATURE_SENSOR|40|CHANGE|parent_id<1>,deviation<0>,maximum<70>,minimum<-30>");
  }
  done = true;
  values.join();
  // Every ALARM follows the CHANGE of the same report.
  const auto texts = link.Texts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].find("|ALARM|") != std::string::npos) {
      ASSERT_GT(i, 0u);
      EXPECT_NE(texts[i - 1].find("|CHANGE|"), std::string::npos);
    }
  }
}

TEST(MinimumChange, IsDeviationTimesScaleTruncatedAndChecked) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double deviation, scale;
    std::uint32_t change;
  } cases[] = {
      {0.05, 1000.0, 50},         {1.9, 1.0, 1},           {1.001, 1000.0, 1000},
      {0.0, 1000.0, 0},           {-1.0, 1.0, 0xFFFFFFFF}, {std::nan(""), 1.0, 0},
      {inf, 1.0, 0xFFFFFFFF},     {-inf, 1.0, 0},          {1e308, 1000.0, 0xFFFFFFFF},
      {4294967296.0 + 7, 1.0, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Relio::MinimumChange(c.deviation, c.scale), c.change) << c.deviation << " x " << c.scale;
  }
}

// A lost board is tried on the first tick, then after pauses of 1, 2, 4, 8 ticks and then every 10.
TEST(LostBoard, IsTriedAgainAfterEverLongerPauses) {
  Relio::Device board(nullptr, nullptr, "1");
  std::vector<int> tries;
  for (int tick = 0; tick < 45; ++tick) {
    if (board.RetryDue()) tries.push_back(tick);
  }
  EXPECT_EQ(tries, (std::vector<int>{0, 2, 5, 10, 19, 30, 41}));
}

// A "chan" the board has no channel for, or that is not a number, leaves the object unbound with a warning
// that names the value; the other values are read as numbers are (hexadecimal, octal, blanks and a sign).
TEST_F(DeviceObjects, ChannelValuesTheBoardDoesNotHaveAreNamedInAWarning) {
  hidsim::Board& board = PlugAndOpen();
  const struct {
    const char* type;
    const char* chan;
    bool bound;
  } cases[] = {
      {"DIGITAL_INPUT", "16", false},          {"DIGITAL_INPUT", "-1", false},
      {"DIGITAL_INPUT", "256", false},         {"DIGITAL_INPUT", "abc", false},
      {"DIGITAL_INPUT", "-", false},           {"DIGITAL_INPUT", "0x10", false},
      {"DIGITAL_OUTPUT", "8", false},          {"DIGITAL_OUTPUT", "010", false},
      {"DIGITAL_OUTPUT", "4294967296", false}, {"DIGITAL_INPUT", "15", true},
      {"DIGITAL_INPUT", "0xe", true},          {"DIGITAL_INPUT", " +013", true},
      {"DIGITAL_INPUT", "9abc", true},         {"DIGITAL_OUTPUT", "7", true},
      {"DIGITAL_OUTPUT", "-0", true},
  };
  int id = 100;
  for (const auto& c : cases) {
    relio::test::LogCapture log;
    const std::string objectId = std::to_string(++id);
    const std::size_t reports = Commands(board).size();
    React(std::string(c.type) + "|" + objectId + "|CREATE|parent_id<1>,chan<" + c.chan + ">");
    const std::string warning = "[" + objectId + "] chan \"" + c.chan + "\" is not a channel of its board";
    EXPECT_EQ(log.Count(warning), c.bound ? 0 : 1) << c.type << " " << c.chan;
    // Bound, the object sets its channel up (each bound case names another channel).
    EXPECT_EQ(Commands(board).size(), reports + (c.bound ? 1 : 0)) << c.type << " " << c.chan;
  }
}

// The runner notes by serial, for at most 64 serials, which boards went away and so come back started: a
// core naming ever new absent boards cannot grow the notes, and the oldest note goes first.
TEST_F(DeviceObjects, RestartNotesAreBoundedOldestFirst) {
  React("RELIO|1|CREATE|" BOARD_SN1);  // absent: noted
  React("DIGITAL_INPUT|10|CREATE|parent_id<1>,chan<3>");
  React("RELIO|2|CREATE|serial<SN2>,brand<TMSL>,model<RELIO-A2>,firmware<273>");
  React("DIGITAL_INPUT|20|CREATE|parent_id<2>,chan<3>");
  for (int i = 0; i < 63; ++i) {
    React("RELIO|" + std::to_string(100 + i) + "|CREATE|serial<X" + std::to_string(i) +
          ">,brand<TMSL>,model<RELIO-A2>,firmware<273>");
  }
  Sim().AddBoard(1, L"SN1");
  Sim().AddBoard(1, L"SN2");
  const std::size_t before = link.Count();
  React("RELIO|1|CHANGE|" BOARD_SN1);
  React("RELIO|2|CHANGE|serial<SN2>,brand<TMSL>,model<RELIO-A2>,firmware<273>");
  const std::vector<std::string> texts = link.Texts();
  EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
            (std::vector<std::string>{"RELIO|1|CONNECTED|", "DIGITAL_INPUT|20|OFF|", "RELIO|2|CONNECTED|"}));
}

TEST_F(DeviceObjects, ConsoleAndLogShowEveryMessageInOrder) {
  relio::test::LogCapture log;
  Sim().AddBoard(1, L"SN1");
  React("RELIO|1|CREATE|" BOARD_SN1);
  React("FOO|1|BAR|");
  EXPECT_EQ(console.Text(),
            "RECV: RELIO|1|CREATE|brand<TMSL>,firmware<273>,model<RELIO-A2>,serial<SN1>\r\n"
            "SEND: RELIO|1|CONNECTED|\r\n"
            "RECV: FOO|1|BAR|\r\n");
  EXPECT_EQ(log.Count("RECV: RELIO|1|CREATE|"), 1);
  EXPECT_EQ(log.Count("SEND: RELIO|1|CONNECTED|"), 1);
  EXPECT_EQ(log.Count("RECV: FOO|1|BAR|"), 1);
}

TEST_F(DeviceObjects, SdkLinesGoToTheLogByLevel) {
  relio::test::LogCapture log;
  Relio::LoggerAdapter& adapter = terminal->GetLoggerAdapter();
  EXPECT_EQ(adapter.GetLevel(), 0);
  adapter.Log(0, "dev.cpp", 7, "Fn", "detail");
  adapter.Log(1, "dev.cpp", 8, "Fn", "info");
  adapter.Log(2, "dev.cpp", 9, "Fn", "warn");
  adapter.Log(3, "dev.cpp", 10, "Fn", "bad %s%n");
  adapter.Log(7, "dev.cpp", 11, "Fn", "never");
  adapter.Log(1, nullptr, 12, nullptr, nullptr);
  EXPECT_EQ(log.Count("DRAVO: dev.cpp:7 {Fn} detail"), 1);
  EXPECT_EQ(log.Count("DRAVO: dev.cpp:8 {Fn} info"), 1);
  EXPECT_EQ(log.Count("!WARNING! DRAVO: dev.cpp:9 {Fn} warn"), 1);
  EXPECT_EQ(log.Count("#* ERROR *# DRAVO: dev.cpp:10 {Fn} bad %s%n"), 1);
  EXPECT_EQ(log.Count("never"), 0);
  EXPECT_EQ(log.Count("DRAVO: :12 {} "), 1);
}

Dravo::IDravo* ThrowingFactory(Dravo::ILogger*) {
  throw std::runtime_error("no HID");
}

TEST(TerminalWithoutSdk, LogsTheFailureAndOnlyShowsMessages) {
  relio::test::LogCapture log;
  Relio::ConsoleBuffer console;
  RecordingLink link;
  CTerminal terminal(console, &link, &ThrowingFactory);
  terminal.OnInitialUpdate();
  EXPECT_FALSE(terminal.HasSdk());
  EXPECT_EQ(log.Count("Failed to load Dravo"), 1);
  auto* react = new ::React("RELIO", "1", "CREATE", BOARD_SN1);
  terminal.OnMessage(react);
  react->Release();
  EXPECT_EQ(link.Count(), 0u);
  EXPECT_EQ(console.Text(), "RECV: RELIO|1|CREATE|brand<TMSL>,firmware<273>,model<RELIO-A2>,serial<SN1>\r\n");
  EXPECT_TRUE(terminal.Boards().empty());
}

TEST_F(DeviceObjects, ClearKeepsTheSdkAndTheBindings) {
  relio::test::LogCapture log;
  hidsim::Board& board = PlugAndOpen();
  React("DIGITAL_OUTPUT|20|CREATE|parent_id<1>,chan<2>");
  console.Clear();
  terminal->OnInitialUpdate();  // what "&Clear" runs again
  EXPECT_EQ(log.Count("Loaded Dravo"), 0);
  React("DIGITAL_OUTPUT|20|ON|");
  EXPECT_EQ(Commands(board).back(), "6(2,1)");
}

// A link that keeps what it is given, then fails.
class FailingLink : public Relio::IMsgSender {
 public:
  int Send(CNetObject* message) override {
    kept = NetObjectPtr(message);
    throw std::runtime_error("link down");
  }
  NetObjectPtr kept;
};

class EventSource : public Relio::DeviceObject {
 public:
  explicit EventSource(Relio::IMsgSender* sender) : DeviceObject(nullptr, sender, "5") {}
  using DeviceObject::SendEvent;
};

// An event whose send throws is released all the same: the link's reference is the only one left.
TEST(DeviceObjectEvents, AnEventWhoseSendThrowsIsReleased) {
  FailingLink link;
  const EventSource source(&link);
  EXPECT_THROW(source.SendEvent(Relio::Vocabulary::kRelio, "CHANGE", "state", "1"), std::runtime_error);
  ASSERT_TRUE(link.kept);
  EXPECT_EQ(link.kept->GetRefCount(), 1);
}

}  // namespace
}  // namespace runnertest
