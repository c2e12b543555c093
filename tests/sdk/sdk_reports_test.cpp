// Input reports: every event reaches its handler with its fields intact; malformed reports are logged and
// dropped while later ones still arrive; a read error ends reading for good.
#include <string>
#include <vector>

#include "sdk_harness.h"

namespace sdktest {
namespace {

using hidsim::ChannelEvent;
using hidsim::StateEvent;
using hidsim::Timestamp;
using hidsim::ValueEvent;

// A board of row 1 with every handler bound to `handler`, input 7, output 2 and the marker input 15.
class SdkReportsTest : public SdkTest {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs with a half-bound board.
  void SetUp() override {
    SdkTest::SetUp();
    device = Open(1, "SN1", &board);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->CreateDigitalInput(7)->SetupDigitalInput(&handler), 0u);
    ASSERT_EQ(device->CreateDigitalOutput(2)->SetupDigitalOutput(&handler), 0u);
    ASSERT_EQ(device->CreateDigitalInput(15)->SetupDigitalInput(&marker), 0u);
    ASSERT_EQ(device->SetupWatchdog(&handler, 0xFFFFFFFF, 0xFFFFFFFF, 0), 0u);
    // The casts choose between the digital and analog overloads, both bound to the same handler,
    // so state and value events of every sensor reach it.
    ASSERT_EQ(device->SetupDustSensor(static_cast<Dravo::IDustSensorDigitalHandler*>(&handler), 1), 0u);
    ASSERT_EQ(device->SetupDustSensor(static_cast<Dravo::IDustSensorAnalogHandler*>(&handler), 1), 0u);
    ASSERT_EQ(device->SetupHumiditySensor(static_cast<Dravo::IHumiditySensorDigitalHandler*>(&handler), 1),
              0u);
    ASSERT_EQ(device->SetupHumiditySensor(static_cast<Dravo::IHumiditySensorAnalogHandler*>(&handler), 1),
              0u);
    ASSERT_EQ(
        device->SetupTemperatureSensor(static_cast<Dravo::ITemperatureSensorDigitalHandler*>(&handler), 1, 2),
        0u);
    ASSERT_EQ(
        device->SetupTemperatureSensor(static_cast<Dravo::ITemperatureSensorAnalogHandler*>(&handler), 1),
        0u);
    ASSERT_EQ(
        device->SetupInternalVoltage(static_cast<Dravo::IInternalVoltageDigitalHandler*>(&handler), 1, 2),
        0u);
    ASSERT_EQ(device->SetupInternalVoltage(static_cast<Dravo::IInternalVoltageAnalogHandler*>(&handler), 1),
              0u);
    ASSERT_EQ(
        device->SetupExternalVoltage(static_cast<Dravo::IExternalVoltageDigitalHandler*>(&handler), 1, 2),
        0u);
    ASSERT_EQ(device->SetupExternalVoltage(static_cast<Dravo::IExternalVoltageAnalogHandler*>(&handler), 1),
              0u);
  }

  // Sends a marker event behind everything injected so far and waits until it arrived: every report
  // before it has then been processed.
  void Drain() {
    // The count is taken before the marker is sent, so an earlier marker cannot satisfy the wait.
    const size_t expected = marker.Count() + 1;
    // The marker goes to input 15, bound to `marker`, so it never adds to `handler`'s calls.
    board->InjectRawReport(ChannelEvent(3, 15, 1, {}));
    ASSERT_TRUE(marker.WaitForCalls(expected));
  }

  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = nullptr;
  RecordingHandler handler;
  RecordingHandler marker;
};

// All reports are injected before Drain, and the handler's calls must then match the non-dropped
// cases one to one, in injection order.
TEST_F(SdkReportsTest, EveryEventReachesItsHandlerWithItsFieldsIntact) {
  struct Case {
    std::vector<uint8_t> report;
    const char* slot;  // nullptr: dropped
    unsigned value;
  };
  // Both timestamp fields are distinct and non-zero, so a lost or swapped field shows.
  const Timestamp time{0x5F000001, 0xABCD0123};
  const Case cases[] = {
      {ChannelEvent(3, 7, 1, time), "input", 1},
      {ChannelEvent(3, 7, 5, time), "input", 5},  // the state byte is passed on as the board sent it
      {ChannelEvent(5, 2, 0, time), "output", 0},
      {ChannelEvent(3, 9, 1, time), nullptr, 0},  // no input object 9
      {ChannelEvent(5, 7, 1, time), nullptr, 0},  // no output object 7
      {StateEvent(9, 2, time), "watchdog", 2},
      {StateEvent(11, 1, time), "dust state", 1},
      {ValueEvent(13, 0xDEADBEEF, time), "dust value", 0xDEADBEEF},
      {StateEvent(15, 1, time), "humidity state", 1},
      {ValueEvent(17, 55, time), "humidity value", 55},
      {StateEvent(19, 0, time), "temperature state", 0},
      {ValueEvent(21, 2150, time), "temperature value", 2150},
      {StateEvent(23, 1, time), "internal state", 1},
      {ValueEvent(25, 3300, time), "internal value", 3300},
      {StateEvent(27, 1, time), "external state", 1},
      {ValueEvent(29, 12000, time), "external value", 12000},
  };
  // Dropped cases add nothing, so the 16 reports leave 14 expected calls.
  std::vector<std::pair<std::string, unsigned>> expected;
  for (const Case& c : cases) {
    board->InjectRawReport(c.report);
    if (c.slot != nullptr) {
      expected.emplace_back(c.slot, c.value);
    }
  }
  Drain();
  const std::vector<Call> calls = handler.Calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(calls[i].slot, expected[i].first);
    EXPECT_EQ(calls[i].value, expected[i].second);
    EXPECT_EQ(calls[i].time.seconds, time.seconds);
    // The second timestamp field is recorded as `extra`.
    EXPECT_EQ(calls[i].time.extra, time.second_field);
    // Handlers run on the SDK's own thread, not the test thread.
    EXPECT_NE(calls[i].thread, std::this_thread::get_id());
  }
  // Events for channels without an object are dropped without a log line.
  EXPECT_TRUE(logger.Lines().empty());
}

TEST_F(SdkReportsTest, MalformedReportsAreLoggedAndDroppedAndTheNextStillArrives) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* line;  // nullptr: delivered normally
    // Cases that don't set it pass -1 to InjectRawReport.
    int claimedCount = -1;
  };
  // An input event cut to 14 bytes; the logged counts run two below the byte count, so it shows as
  // Received[12], just as the 12-byte watchdog event shows as Received[10].
  std::vector<uint8_t> fourteen = ChannelEvent(3, 7, 1, {});
  fourteen.resize(14);
  std::vector<uint8_t> reportIdOne = ChannelEvent(3, 7, 1, {});
  // Only the first byte changes to 1; input reports start with 2, as the hand-built watchdog event
  // shows.
  reportIdOne[0] = 1;
  // Each malformed report is followed by a good input event with state 0, so every case also
  // checks that reading goes on after it.
  const Case cases[] = {
      {"report id 1", reportIdOne, "Report processing error Invalid report"},
      {"report id alone", {2}, "Report processing error Invalid report"},
      {"unknown event code", StateEvent(4, 1, {}), "Report processing error Unknown ReportId [4]"},
      {"14-byte input event", fourteen,
       "Report processing error Report [3] size mismatch. Received[12]. Expected[13]"},
      {"short watchdog event",
       {2, 9, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "Report processing error Report [9] size mismatch. Received[10]. Expected[12]"},
      {"read count above the buffer", ChannelEvent(3, 7, 1, {}), nullptr, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t linesBefore = logger.Lines().size();
    const size_t callsBefore = handler.Count();
    // The last case claims 4096 bytes were read for a normal event; it is still delivered with no
    // log line, as the two calls expected below show.
    board->InjectRawReport(c.bytes, c.claimedCount);
    board->InjectRawReport(ChannelEvent(3, 7, 0, {}));
    Drain();
    const std::vector<LogLine> lines = logger.Lines();
    if (c.line == nullptr) {
      EXPECT_EQ(lines.size(), linesBefore);
      EXPECT_EQ(handler.Count(), callsBefore + 2);
      continue;
    }
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(lines.back().message, c.line);
    // Processing errors are logged at level 3 from processReport.
    EXPECT_EQ(lines.back().level, 3);
    EXPECT_EQ(lines.back().function, "Dravo::DeviceImpl::processReport");
    EXPECT_EQ(handler.Count(), callsBefore + 1);  // the good report behind it
  }
}

// The first event throws a standard exception (value 1), the watchdog event an int (state 2), the
// third nothing; each throw becomes one log line and reading continues.
TEST_F(SdkReportsTest, AThrowingHandlerDoesNotStopTheWorker) {
  handler.onCall = [](const Call& call) {
    if (call.value == 1) throw std::runtime_error("handler broke");
    if (call.value == 2) throw 42;
  };
  board->InjectRawReport(ChannelEvent(3, 7, 1, {}));
  board->InjectRawReport(StateEvent(9, 2, {}));
  board->InjectRawReport(ChannelEvent(3, 7, 0, {}));
  Drain();
  // All three calls are recorded, the two that threw included.
  EXPECT_EQ(handler.Count(), 3u);
  EXPECT_EQ(logger.Matching("Report processing error handler broke").size(), 1u);
  EXPECT_EQ(logger.Matching("Report processing error unknown exception").size(), 1u);
  // The board still takes commands after its handler threw.
  EXPECT_EQ(device->RestartWatchdog(), 0u);
}

TEST_F(SdkReportsTest, ReportsFollowingEachOtherArriveCompleteAndInOrder) {
  constexpr uint32_t kReports = 1000;
  for (uint32_t i = 0; i < kReports; ++i) {
    // The index is the seconds and the state alternates, so both loss and reordering show below.
    board->InjectRawReport(ChannelEvent(3, 7, static_cast<uint8_t>(i % 2), {i, 0}));
  }
  Drain();
  const std::vector<Call> calls = handler.Calls();
  ASSERT_EQ(calls.size(), kReports);
  for (uint32_t i = 0; i < kReports; ++i) {
    ASSERT_EQ(calls[i].time.seconds, i);
    ASSERT_EQ(calls[i].value, i % 2);
  }
}

using SdkReadErrorTest = SdkTest;

// A read failure ends the reading thread while writing goes on; the two cases differ only in
// whether the simulator offers an error message, and each logs its own line.
TEST_F(SdkReadErrorTest, ReadingEndsButCommandsStillGoOut) {
  struct Case {
    const char* name;
    std::optional<std::wstring> message;
    const char* line;
  };
  const Case cases[] = {
      {"with a message", L"device gone", "Pull thread read error hidapi error"},
      {"without a message", std::nullopt,
       "Pull thread read error hidapi error, but could not retrieve HIDAPI error message - should not "
       "happen"},
  };
  // Each case opens a new board under its own serial, SN1 then SN2.
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidsim::Board* board = nullptr;
    Dravo::IDevice* device = Open(4, "SN" + std::to_string(++serial), &board);
    ASSERT_NE(device, nullptr);
    RecordingHandler handler;
    ASSERT_EQ(device->CreateDigitalInput(1)->SetupDigitalInput(&handler), 0u);

    // Only the next read fails, with -1 and with the case's message or none.
    board->FailNext(hidsim::Operation::Read, {-1, c.message});
    ASSERT_TRUE(logger.WaitForLine(c.line));
    // Logged at level 3 from pullThread.
    EXPECT_EQ(logger.Matching(c.line).back().level, 3);
    EXPECT_EQ(logger.Matching(c.line).back().function, "Dravo::DeviceImpl::pullThread");

    // The reading thread has ended: a new report stays unread, yet commands are still written.
    board->InjectRawReport(ChannelEvent(3, 1, 1, {}));
    // The synchronous write still returns 0 and reaches the board as its latest report.
    EXPECT_EQ(device->CreateDigitalOutput(3)->SetState(Dravo::DigitalStateOn), 0u);
    EXPECT_EQ(board->ReceivedReports().back(), Report({1, 6, 3, 1}));
    // The injected report waits unread in the simulator.
    EXPECT_GE(board->PendingReports(), 1u);
    EXPECT_EQ(handler.Count(), 0u);
    // Released inside the loop so the next case starts with only its own board.
    Release(device);
  }
}

}  // namespace
}  // namespace sdktest
