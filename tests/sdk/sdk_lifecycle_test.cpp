// Release of boards and of the SDK object, and boards used from several threads at once.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk_harness.h"

namespace sdktest {
namespace {

using hidsim::ChannelEvent;

using SdkLifecycleTest = SdkTest;

// Fifty asynchronous operations are queued and the board is released at once, without waiting for
// any completion; every check below holds only if the release ran the whole queue and every
// completion before the board closed.
TEST_F(SdkLifecycleTest, DestroyRunsQueuedWorkAndItsCompletionsFirst) {
  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(0);
  RecordingCompletion completion;
  constexpr int kOperations = 50;
  for (int i = 0; i < kOperations; ++i) {
    // Even indices restart the watchdog and odd ones set the output, so the queue mixes board and
    // channel work: 25 of each, 50 reports in all.
    if (i % 2 == 0) {
      device->RestartWatchdog(&completion);
    } else {
      output->SetState(&completion, Dravo::DigitalStateOn);
    }
  }
  Release(device);
  // Results() holds one code per completion, so fifty zeros mean no operation was dropped or
  // failed.
  EXPECT_EQ(completion.Results(), std::vector<unsigned>(kOperations, 0));
  EXPECT_EQ(board->ReceivedReports().size(), static_cast<size_t>(kOperations));
  EXPECT_EQ(Sim().CloseCount(), 1u);
  const std::vector<LogLine> destroyed = logger.Matching("device destroyed");
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(destroyed[0].level, 0);
  EXPECT_EQ(destroyed[0].function, "Dravo::DeviceImpl::~DeviceImpl");
}

TEST_F(SdkLifecycleTest, SynchronousCallsDroppedByTheBoardsReleaseFailInsteadOfHanging) {
  // The release is held just after the board's worker ended: work queued now is dropped unrun. Calling
  // into a board being released is a client error, but the caller must get a failure, not wait for ever.
  Gate release;
  // The destruction line is written on the releasing thread, so holding inside the logger callback
  // pauses the release there until the gate is opened below.
  logger.onLine = [&](const LogLine& line) {
    if (line.message == "device destroyed") release.Hold();
  };
  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(2);
  Dravo::IDigitalInput* input = device->CreateDigitalInput(3);
  // Release runs on its own thread because it blocks in the gate; the test thread waits until it
  // is held before making any call.
  std::thread releasing([&] { Release(device); });
  ASSERT_TRUE(release.WaitUntilHeld());

  // One synchronous call each on the board, an output and an input; the null handler for the input
  // setup does not matter, since the call must fail anyway.
  const struct {
    const char* name;
    std::function<unsigned()> call;
  } cases[] = {
      {"board operation", [&] { return device->RestartWatchdog(); }},
      {"output operation", [&] { return output->SetState(Dravo::DigitalStateOn); }},
      {"input operation", [&] { return input->SetupDigitalInput(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected value is the code 3 wrapped in an optional, so a call that never came back
    // within CallWithin cannot match it.
    EXPECT_EQ(CallWithin(c.call), std::optional<unsigned>(3u));
  }
  // Opening the gate lets the release finish before the join.
  release.Open();
  releasing.join();
  // None of the three dropped calls wrote a report.
  EXPECT_TRUE(board->ReceivedReports().empty());
}

TEST_F(SdkLifecycleTest, DestroyEndsWhileTheBoardKeepsSending) {
  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);
  RecordingHandler handler;
  ASSERT_EQ(device->CreateDigitalInput(0)->SetupDigitalInput(&handler), 0u);
  // The flag is atomic because the flood thread reads it while the test thread clears it.
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    for (uint32_t i = 0; flooding; ++i) {
      // Each event carries its index as the seconds of its timestamp and alternates the state
      // between 0 and 1, so order can be checked from the handler's calls.
      board->InjectRawReport(ChannelEvent(3, 0, static_cast<uint8_t>(i % 2), {i, 0}));
      // Yielding every 64 events keeps the flood from starving the reading thread and the test
      // thread.
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  // Waiting for 100 deliveries makes sure the reading thread is busy with the flood when the
  // release starts.
  ASSERT_TRUE(handler.WaitForCalls(100));
  Release(device);  // bounded by the test's time-out: the reading thread stops despite the flood
  // The flood is stopped only after the release returned, so it kept sending during the whole
  // release.
  flooding = false;
  flood.join();
  EXPECT_EQ(logger.Matching("Pull thread finished").size(), 1u);
  // Reports the worker took before the release were delivered in order.
  const std::vector<Call> calls = handler.Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    // With seconds equal to the index, the delivered calls must be a gap-free prefix 0, 1, 2, ...
    // of what was injected.
    ASSERT_EQ(calls[i].time.seconds, i);
  }
}

TEST_F(SdkLifecycleTest, BoardsUsedFromSeveralThreadsWhileEventsStream) {
  constexpr int kBoards = 2;
  constexpr int kCallers = 4;
  constexpr int kCallsEach = 100;
  constexpr uint32_t kEvents = 1000;
  hidsim::Board* boards[kBoards] = {};
  Dravo::IDevice* boardDevices[kBoards] = {};
  RecordingHandler inputs[kBoards];
  Dravo::IDigitalOutput* outputs[kBoards] = {};
  for (int b = 0; b < kBoards; ++b) {
    // Board 0 is opened through row 1 and board 1 through row 4, each under its own serial.
    boardDevices[b] = Open(b == 0 ? 1 : 4, "SN" + std::to_string(b), &boards[b]);
    ASSERT_NE(boardDevices[b], nullptr);
    // Only the input is set up; the output is just created, which writes nothing, so this line
    // adds exactly one report per board to the count checked below.
    ASSERT_EQ(boardDevices[b]->CreateDigitalInput(0)->SetupDigitalInput(&inputs[b]), 0u);
    outputs[b] = boardDevices[b]->CreateDigitalOutput(1);
  }

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int b = 0; b < kBoards; ++b) {
    threads.emplace_back([&, b] {
      for (uint32_t i = 0; i < kEvents; ++i) {
        // One injecting thread per board sends 1000 input events with the index as seconds.
        boards[b]->InjectRawReport(ChannelEvent(3, 0, 1, {i, 0}));
      }
    });
  }
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // Caller t uses board (t + i) % 2, so each caller alternates boards and hits each on 50 of
        // its 100 iterations; for t = 1, i = 0 picks board 1.
        const int b = (t + i) % kBoards;
        const auto state = i % 2 ? Dravo::DigitalStateOn : Dravo::DigitalStateOff;
        // An iteration writes two reports when both succeed; || skips RestartWatchdog if SetState
        // already failed.
        if (outputs[b]->SetState(state) != 0 || boardDevices[b]->RestartWatchdog() != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Per board: 4 callers × 50 iterations × 2 reports = 400, which equals kCallers * kCallsEach,
  // plus the input's setup.
  for (int b = 0; b < kBoards; ++b) {
    SCOPED_TRACE(b);
    // The injecting threads have ended, but delivery on the reading thread may lag behind, so this
    // waits for all 1000 calls.
    ASSERT_TRUE(inputs[b].WaitForCalls(kEvents));
    const std::vector<Call> calls = inputs[b].Calls();
    for (uint32_t i = 0; i < kEvents; ++i) {
      ASSERT_EQ(calls[i].time.seconds, i);  // per board in order
    }
    // Every call's report, and the input's setup.
    EXPECT_EQ(boards[b]->ReceivedReports().size(), static_cast<size_t>(kCallers * kCallsEach + 1));
  }
  // Overlapping calls on one handle would show as violations when the fixture ends.
}

TEST_F(SdkLifecycleTest, UnplugWhileStreamingFailsCleanly) {
  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = Open(3, "SN1", &board);
  ASSERT_NE(device, nullptr);
  RecordingHandler handler;
  ASSERT_EQ(device->CreateDigitalInput(0)->SetupDigitalInput(&handler), 0u);
  for (uint32_t i = 0; i < 200; ++i) {
    board->InjectRawReport(ChannelEvent(3, 0, 1, {i, 0}));
  }
  EXPECT_TRUE(device->IsConnected());
  board->Unplug();
  // The disconnect is seen by the reading thread, so the test waits for its read-error line before
  // asking IsConnected.
  ASSERT_TRUE(logger.WaitForLine("Pull thread read error"));
  EXPECT_FALSE(device->IsConnected());
  // After the unplug both a board operation and a channel operation fail with 3.
  EXPECT_EQ(device->RestartWatchdog(), 3u);
  EXPECT_EQ(device->CreateDigitalOutput(0)->SetState(Dravo::DigitalStateOn), 3u);
}

TEST_F(SdkLifecycleTest, TheHidLibraryEndsOnlyAfterTheLastBoard) {
  hidsim::Board* board = nullptr;
  Dravo::IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);
  // Releasing the SDK object first is a client error; the open board must still work.
  sdk->destroy();
  // The pointer is no longer valid after destroy, so it is cleared.
  sdk = nullptr;
  EXPECT_EQ(Sim().ExitCount(), 0);
  EXPECT_EQ(device->RestartWatchdog(), 0u);
  Release(device);
  EXPECT_EQ(Sim().ExitCount(), 1);
  // Init ran once and exit ran once, at the release of the last board.
  EXPECT_EQ(Sim().InitCount(), 1);
}

TEST_F(SdkLifecycleTest, ReleaseInTheRightOrderLeavesNothingOpen) {
  Dravo::IDevice* first = Open(1, "SN1");
  Dravo::IDevice* second = Open(2, "SN2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // An input is created and destroyed without any setup, between the opens and the releases.
  first->CreateDigitalInput(3)->destroy();
  Release(first);
  Release(second);
  // Boards first, then the SDK: no handle is left, two closes for two boards and one exit.
  sdk->destroy();
  sdk = nullptr;
  EXPECT_EQ(Sim().OpenHandles(), 0u);
  EXPECT_EQ(Sim().CloseCount(), 2u);
  EXPECT_EQ(Sim().ExitCount(), 1);
}

}  // namespace
}  // namespace sdktest
