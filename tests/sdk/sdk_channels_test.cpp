// Handler binding, and the life of channel objects: replacement, removal and release with their board.
#include <string>
#include <vector>

#include "sdk_harness.h"

namespace sdktest {
namespace {

using hidsim::ChannelEvent;
using hidsim::StateEvent;
using hidsim::ValueEvent;

// Every test starts with one board of row 1 and serial SN1, with `marker` bound to input 15, which
// Drain uses as its fence.
class SdkChannelsTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    device = Open(1, "SN1", &board);
    ASSERT_NE(device, nullptr);
    // Input 15 belongs to the marker; the tests use other channel numbers, so marker events never
    // reach their handlers.
    ASSERT_EQ(device->CreateDigitalInput(15)->SetupDigitalInput(&marker), 0u);
  }

  // Waits until everything injected so far has been processed.
  void Drain() {
    // Drain counts on events being delivered in the order they were injected: once the marker has
    // its new call, every report injected before it has been handled. With 2 marker calls so far,
    // it waits for the 3rd.
    const size_t expected = marker.Count() + 1;
    // The same event kind that the "input" binding case raises, aimed at channel 15.
    board->InjectRawReport(ChannelEvent(3, 15, 1, {}));
    ASSERT_TRUE(marker.WaitForCalls(expected));
  }

  // The message text of every line logged so far, in logging order.
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    for (const LogLine& line : logger.Lines()) messages.push_back(line.message);
    return messages;
  }

  // Set by Open to the simulated board behind `device`; tests inject events into it and read the
  // reports it received.
  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = nullptr;
  RecordingHandler marker;
};

// Binds `handler` (may be null) for one kind of event and returns its command; `event` raises that kind.
struct BindingCase {
  const char* name;
  // Returns the setup result, which is 0 on success.
  std::function<unsigned(Dravo::IDevice&, RecordingHandler*)> bind;
  std::vector<uint8_t> event;
  std::vector<uint8_t> command;
};

TEST_F(SdkChannelsTest, ASetupReplacesTheHandlerAndNullRemovesIt) {
  Dravo::IDigitalInput* input = device->CreateDigitalInput(4);
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(6);
  // Each case binds two handlers in turn, so the second must win, and then unbinds with null.
  const BindingCase cases[] = {
      {"input", [&](Dravo::IDevice&, RecordingHandler* h) { return input->SetupDigitalInput(h); },
       ChannelEvent(3, 4, 1, {}), Report({1, 2, 4})},
      {"output", [&](Dravo::IDevice&, RecordingHandler* h) { return output->SetupDigitalOutput(h); },
       ChannelEvent(5, 6, 1, {}), Report({1, 4, 6})},
      {"watchdog",
       [](Dravo::IDevice& d, RecordingHandler* h) { return d.SetupWatchdog(h, 0xFFFFFFFF, 0, 0); },
       StateEvent(9, 2, {}), Report({1, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0})},
      {"dust value",
       [](Dravo::IDevice& d, RecordingHandler* h) {
         return d.SetupDustSensor(static_cast<Dravo::IDustSensorAnalogHandler*>(h), 9);
       },
       ValueEvent(13, 40, {}), Report({1, 12, 9, 0, 0, 0})},
      {"temperature value",
       [](Dravo::IDevice& d, RecordingHandler* h) {
         return d.SetupTemperatureSensor(static_cast<Dravo::ITemperatureSensorAnalogHandler*>(h), 4);
       },
       ValueEvent(21, 40, {}), Report({1, 20, 4, 0, 0, 0})},
      {"humidity state",
       [](Dravo::IDevice& d, RecordingHandler* h) {
         return d.SetupHumiditySensor(static_cast<Dravo::IHumiditySensorDigitalHandler*>(h), 70);
       },
       StateEvent(15, 1, {}), Report({1, 14, 70, 0, 0, 0})},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHandler first;
    RecordingHandler second;
    ASSERT_EQ(c.bind(*device, &first), 0u);
    ASSERT_EQ(c.bind(*device, &second), 0u);
    // Only `second` may be called: a setup replaces the handler bound before it and does not add
    // one.
    board->InjectRawReport(c.event);
    Drain();
    EXPECT_EQ(first.Count(), 0u);
    EXPECT_EQ(second.Count(), 1u);

    // A null handler removes the binding, and the command still goes out.
    ASSERT_EQ(c.bind(*device, nullptr), 0u);
    // The unbinding setup still writes the same command that the binding setups wrote.
    EXPECT_EQ(board->ReceivedReports().back(), c.command);
    board->InjectRawReport(c.event);
    Drain();
    // The count stays at 1, so once unbound the event reaches no handler.
    EXPECT_EQ(second.Count(), 1u);
  }
}

TEST_F(SdkChannelsTest, ABindingSurvivesAFailedSetup) {
  Dravo::IDigitalInput* input = device->CreateDigitalInput(4);
  RecordingHandler handler;
  // Only the next write fails. The setup then returns 3, yet the handler is bound all the same, as
  // the delivered event below shows.
  board->FailNext(hidsim::Operation::Write);
  EXPECT_EQ(input->SetupDigitalInput(&handler), 3u);
  board->InjectRawReport(ChannelEvent(3, 4, 1, {}));
  Drain();
  EXPECT_EQ(handler.Count(), 1u);
}

TEST_F(SdkChannelsTest, SetStateCallsNoHandlerItselfTheBoardsReportDoes) {
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(3);
  RecordingHandler handler;
  ASSERT_EQ(output->SetupDigitalOutput(&handler), 0u);
  EXPECT_EQ(output->SetState(Dravo::DigitalStateOn), 0u);
  EXPECT_EQ(board->ReceivedReports().back(), Report({1, 6, 3, 1}));
  ASSERT_TRUE(handler.WaitForCalls(1));  // the board's event 5
  // Drain then shows that SetState made no second call of its own.
  Drain();
  ASSERT_EQ(handler.Count(), 1u);
  EXPECT_EQ(handler.Calls()[0].slot, "output");
  EXPECT_EQ(handler.Calls()[0].value, 1u);
}

TEST_F(SdkChannelsTest, CreatingAChannelTwiceReplacesTheFirst) {
  device->CreateDigitalInput(4);
  Dravo::IDigitalInput* second = device->CreateDigitalInput(4);
  // The first input on channel 4 was destroyed inside the second CreateDigitalInput, so its log
  // line is already there, at level 0, from the destructor.
  const std::vector<LogLine> lines = logger.Matching("input [4] destroyed");
  ASSERT_EQ(lines.size(), 1u);  // the first, released at once
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].file, "DigitalInputImpl.cpp");
  EXPECT_EQ(lines[0].function, "Dravo::DigitalInputImpl::~DigitalInputImpl");

  RecordingHandler handler;
  ASSERT_EQ(second->SetupDigitalInput(&handler), 0u);
  board->InjectRawReport(ChannelEvent(3, 4, 1, {}));
  Drain();
  EXPECT_EQ(handler.Count(), 1u);
}

TEST_F(SdkChannelsTest, DestroyOfAReplacedChannelLeavesItsSuccessor) {
  // The first input is held by a delivery under way while the client replaces it and destroys it.
  Dravo::IDigitalInput* first = device->CreateDigitalInput(4);
  RecordingHandler held;
  Gate gate;
  // The handler blocks the worker inside its call until the gate opens, keeping the first input in
  // use by that delivery.
  held.onCall = [&](const Call&) { gate.Hold(); };
  ASSERT_EQ(first->SetupDigitalInput(&held), 0u);
  board->InjectRawReport(ChannelEvent(3, 4, 1, {}));
  ASSERT_TRUE(gate.WaitUntilHeld());

  Dravo::IDigitalInput* second = device->CreateDigitalInput(4);
  EXPECT_TRUE(logger.Matching("input [4] destroyed").empty());  // still held by the delivery
  // Destroying the replaced object must not touch the input now registered on channel 4.
  first->destroy();
  gate.Open();
  ASSERT_TRUE(logger.WaitForLine("input [4] destroyed"));  // deleted on the worker when the delivery ended

  RecordingHandler handler;
  ASSERT_EQ(second->SetupDigitalInput(&handler), 0u);
  // State 0 this time, so the call recorded is a fresh delivery to the successor.
  board->InjectRawReport(ChannelEvent(3, 4, 0, {}));
  Drain();
  EXPECT_EQ(handler.Count(), 1u);
  // Still one "destroyed" line: the successor lives on.
  EXPECT_EQ(logger.Matching("input [4] destroyed").size(), 1u);
}

TEST_F(SdkChannelsTest, DestroyReleasesAtOnceAndLaterEventsAreDropped) {
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(7);
  RecordingHandler handler;
  ASSERT_EQ(output->SetupDigitalOutput(&handler), 0u);
  // With no delivery under way, destroy deletes the output at once, so its line is logged before
  // destroy returns.
  output->destroy();
  EXPECT_EQ(logger.Matching("output [7] destroyed").size(), 1u);
  // An event for output 7 now finds no channel and reaches no handler.
  board->InjectRawReport(ChannelEvent(5, 7, 1, {}));
  Drain();
  EXPECT_EQ(handler.Count(), 0u);
}

TEST_F(SdkChannelsTest, WorkOfAChannelReleasedBeforeItRanIsDropped) {
  RecordingHandler held;
  Gate gate;
  held.onCall = [&](const Call&) { gate.Hold(); };
  // The watchdog handler blocks the worker, so the work queued below waits behind it.
  ASSERT_EQ(device->SetupWatchdog(&held, 0xFFFFFFFF, 0, 0), 0u);
  board->InjectRawReport(StateEvent(9, 2, {}));
  ASSERT_TRUE(gate.WaitUntilHeld());  // the worker is busy

  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(1);
  RecordingCompletion dropped;
  // The asynchronous SetState is only queued, since the worker is held.
  EXPECT_EQ(output->SetState(&dropped, Dravo::DigitalStateOn), 0u);
  output->destroy();
  RecordingCompletion later;
  // Queued after the dropped SetState, this restart acts as a fence: once its completion arrives,
  // the SetState would have run if it had been kept.
  device->RestartWatchdog(&later);
  gate.Open();

  ASSERT_TRUE(later.WaitForResults(1));
  // Dropped work completes with no result at all, not with a failure code.
  EXPECT_TRUE(dropped.Results().empty());
  for (const auto& report : board->ReceivedReports()) {
    // 6 is the second byte of the SetState report checked in
    // SetStateCallsNoHandlerItselfTheBoardsReportDoes.
    EXPECT_NE(report[1], 6) << "the dropped SetState was written";
  }
}

TEST_F(SdkChannelsTest, ReleasingTheBoardReleasesItsChannelsOutputsFirst) {
  device->CreateDigitalInput(1);
  device->CreateDigitalInput(2);
  device->CreateDigitalOutput(1);
  device->CreateDigitalOutput(2);
  // Only lines logged by Release are compared.
  const size_t before = logger.Lines().size();
  Release(device);
  std::vector<std::string> messages = Messages();
  messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(before));
  // The expected order: the pull thread ends, the device goes, then outputs in ascending number,
  // then inputs in ascending number, including the marker's input 15.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Pull thread finished", "device destroyed", "output [1] destroyed",
                                      "output [2] destroyed", "input [1] destroyed", "input [2] destroyed",
                                      "input [15] destroyed"}));
  // The HID handle is closed exactly once.
  EXPECT_EQ(Sim().CloseCount(), 1u);
}

}  // namespace
}  // namespace sdktest
