// Board and channel operations: the reports they write, their synchronous and asynchronous forms, and
// how failures complete them.
#include <string>
#include <vector>

#include "sdk_harness.h"

namespace sdktest {
namespace {

using Dravo::IAsyncOperationHandler;
using Dravo::IDevice;

// An operation in both forms: `completion` null runs the synchronous form, else the asynchronous one.
using Operation = std::function<unsigned(IDevice&, RecordingHandler&, IAsyncOperationHandler* completion)>;

// One entry of the table: a label for traces, the call in both forms, and the exact bytes the
// board must receive for it.
struct OperationCase {
  const char* name;
  Operation run;
  std::vector<uint8_t> report;
};

// The order matters: the synchronous test compares the i-th received report with the i-th entry,
// and the asynchronous test relies on reports arriving in queue order. Channel cases create their
// objects inside the call, on channels 3, 4 and 5.
std::vector<OperationCase> BoardOperations() {
  return {
      {"clock",
       [](IDevice& d, RecordingHandler&, IAsyncOperationHandler* c) {
         // Only the first field shows up in the report, low byte first: 0x01020304 becomes 4, 3,
         // 2, 1, and the 99 is not written.
         const Dravo::sDateTime time{0x01020304, 99};
         return c ? d.SetupRealTimeClock(c, time) : d.SetupRealTimeClock(time);
       },
       Report({1, 1, 4, 3, 2, 1})},
      {"watchdog",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         // Values go out little-endian: 30000 is 0x7530, written 0x30 0x75 0 0, and 300000 is
         // 0x000493E0, written 0xE0 0x93 0x04 0; the last byte is the 3.
         return c ? d.SetupWatchdog(c, &h, 30000, 300000, 3) : d.SetupWatchdog(&h, 30000, 300000, 3);
       },
       Report({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3})},
      {"restart watchdog",
       [](IDevice& d, RecordingHandler&, IAsyncOperationHandler* c) {
         return c ? d.RestartWatchdog(c) : d.RestartWatchdog();
       },
       Report({1, 8})},
      {"internal voltage limits",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         // The handler pointer is typed to pick the overload: the digital handler goes with a pair
         // of limits, the analog one with a single change value, and the same RecordingHandler
         // implements both.
         Dravo::IInternalVoltageDigitalHandler* handler = &h;
         // 1000 and 2000 become 0xE8 0x03 and 0xD0 0x07, each in four bytes.
         return c ? d.SetupInternalVoltage(c, handler, 1000, 2000)
                  : d.SetupInternalVoltage(handler, 1000, 2000);
       },
       Report({1, 22, 0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0})},
      {"internal voltage change",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IInternalVoltageAnalogHandler* handler = &h;
         return c ? d.SetupInternalVoltage(c, handler, 50) : d.SetupInternalVoltage(handler, 50);
       },
       Report({1, 24, 50, 0, 0, 0})},
      {"external voltage limits",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IExternalVoltageDigitalHandler* handler = &h;
         // 1 is written 1 0 0 0 and 0x01000000 as 0 0 0 1, so a byte-order slip shows in either
         // value.
         return c ? d.SetupExternalVoltage(c, handler, 1, 0x01000000)
                  : d.SetupExternalVoltage(handler, 1, 0x01000000);
       },
       Report({1, 26, 1, 0, 0, 0, 0, 0, 0, 1})},
      {"external voltage change",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IExternalVoltageAnalogHandler* handler = &h;
         return c ? d.SetupExternalVoltage(c, handler, 7) : d.SetupExternalVoltage(handler, 7);
       },
       Report({1, 28, 7, 0, 0, 0})},
      {"temperature limits",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::ITemperatureSensorDigitalHandler* handler = &h;
         return c ? d.SetupTemperatureSensor(c, handler, 10, 30) : d.SetupTemperatureSensor(handler, 10, 30);
       },
       Report({1, 18, 10, 0, 0, 0, 30, 0, 0, 0})},
      {"temperature change",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::ITemperatureSensorAnalogHandler* handler = &h;
         return c ? d.SetupTemperatureSensor(c, handler, 2) : d.SetupTemperatureSensor(handler, 2);
       },
       Report({1, 20, 2, 0, 0, 0})},
      {"dust limit",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IDustSensorDigitalHandler* handler = &h;
         // 300 is 0x012C, written 0x2C 0x01 0 0.
         return c ? d.SetupDustSensor(c, handler, 300) : d.SetupDustSensor(handler, 300);
       },
       Report({1, 10, 0x2C, 0x01, 0, 0})},
      {"dust change",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IDustSensorAnalogHandler* handler = &h;
         return c ? d.SetupDustSensor(c, handler, 5) : d.SetupDustSensor(handler, 5);
       },
       Report({1, 12, 5, 0, 0, 0})},
      {"humidity limit",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IHumiditySensorDigitalHandler* handler = &h;
         return c ? d.SetupHumiditySensor(c, handler, 80) : d.SetupHumiditySensor(handler, 80);
       },
       Report({1, 14, 80, 0, 0, 0})},
      {"humidity change",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IHumiditySensorAnalogHandler* handler = &h;
         return c ? d.SetupHumiditySensor(c, handler, 3) : d.SetupHumiditySensor(handler, 3);
       },
       Report({1, 16, 3, 0, 0, 0})},
      {"input setup",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IDigitalInput* input = d.CreateDigitalInput(3);
         // The input on channel 3 is set up; its report ends with the channel number.
         return c ? input->SetupDigitalInput(c, &h) : input->SetupDigitalInput(&h);
       },
       Report({1, 2, 3})},
      {"output setup",
       [](IDevice& d, RecordingHandler& h, IAsyncOperationHandler* c) {
         Dravo::IDigitalOutput* output = d.CreateDigitalOutput(4);
         return c ? output->SetupDigitalOutput(c, &h) : output->SetupDigitalOutput(&h);
       },
       Report({1, 4, 4})},
      {"output on",
       [](IDevice& d, RecordingHandler&, IAsyncOperationHandler* c) {
         Dravo::IDigitalOutput* output = d.CreateDigitalOutput(5);
         // The report ends with the channel 5 and the state 1 for on.
         return c ? output->SetState(c, Dravo::DigitalStateOn) : output->SetState(Dravo::DigitalStateOn);
       },
       Report({1, 6, 5, 1})},
  };
}

using SdkOperationsTest = SdkTest;

TEST_F(SdkOperationsTest, SynchronousFormsWriteTheirCommandAndReturnZero) {
  hidsim::Board* board = nullptr;
  // Row 1 writes the long watchdog form, which the table's watchdog entry expects.
  IDevice* device = Open(1, "SN1", &board);
  ASSERT_NE(device, nullptr);
  RecordingHandler handler;
  const std::vector<OperationCase> cases = BoardOperations();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A null completion selects the synchronous form.
    EXPECT_EQ(cases[i].run(*device, handler, nullptr), 0u);
    // The synchronous call returned after the write: the report is already there.
    const auto received = board->ReceivedReports();
    // Each call adds exactly one report, so after the case at index i there are i + 1.
    ASSERT_EQ(received.size(), i + 1);
    EXPECT_EQ(received[i], cases[i].report);
  }
  // No operation in the table logs anything on success.
  EXPECT_TRUE(logger.Lines().empty());
}

TEST_F(SdkOperationsTest, AsynchronousFormsReturnZeroAndCompleteOnTheWorker) {
  hidsim::Board* board = nullptr;
  IDevice* device = Open(1, "SN1", &board);
  ASSERT_NE(device, nullptr);
  RecordingHandler handler;
  RecordingCompletion completion;
  const std::vector<OperationCase> cases = BoardOperations();
  // All operations are queued before any wait, so earlier ones may still be running while later
  // ones are queued.
  for (const OperationCase& c : cases) {
    EXPECT_EQ(c.run(*device, handler, &completion), 0u) << c.name;
  }
  // WaitForResults blocks until one result per case has arrived.
  ASSERT_TRUE(completion.WaitForResults(cases.size()));
  EXPECT_EQ(completion.Results(), std::vector<unsigned>(cases.size(), 0));
  const auto received = board->ReceivedReports();
  ASSERT_EQ(received.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(received[i], cases[i].report) << cases[i].name;  // in queue order
    // Completions never run on the test thread, and all of them share one thread that serves the
    // board's whole queue.
    EXPECT_NE(completion.Threads()[i], std::this_thread::get_id());
    EXPECT_EQ(completion.Threads()[i], completion.Threads()[0]);  // one worker per board
  }
}

TEST_F(SdkOperationsTest, WatchdogFormFollowsTheRowTheBoardWasOpenedThrough) {
  const std::vector<uint8_t> longForm = Report({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3});
  const std::vector<uint8_t> shortForm = Report({1, 7, 0x30, 0x75, 0, 0});
  // Rows 0 and 2 write the short form, which stops after the first value, 30000; rows 1, 3 and 4
  // add the second value and the last argument.
  const std::vector<uint8_t> expected[] = {shortForm, longForm, shortForm, longForm, longForm};
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    hidsim::Board* board = nullptr;
    IDevice* device = Open(row, "SN" + std::to_string(row), &board);
    ASSERT_NE(device, nullptr);
    // A null handler is passed; the report still goes out.
    EXPECT_EQ(device->SetupWatchdog(nullptr, 30000, 300000, 3), 0u);
    ASSERT_EQ(board->ReceivedReports().size(), 1u);
    EXPECT_EQ(board->ReceivedReports()[0], expected[row]);
  }
}

TEST_F(SdkOperationsTest, FailedWritesCompleteWithThreeAndOnlyBoardOperationsLogThem) {
  struct Case {
    const char* name;
    int writeResult;
    bool boardOperation;
    const char* line;  // nullptr: no line
  };
  // Each case fails the next write once, with -1 or with 31 of the 32 bytes; board operations log
  // the failure, channel operations only return 3.
  const Case cases[] = {
      {"board, write fails", -1, true, "Report sending error: sent [-1], expected [32]"},
      {"board, short write", 31, true, "Report sending error: sent [31], expected [32]"},
      {"channel, write fails", -1, false, nullptr},
      {"channel, short write", 31, false, nullptr},
  };
  hidsim::Board* board = nullptr;
  IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t linesBefore = logger.Lines().size();
    // FailNext covers just the next write, so the following case starts with a working board.
    board->FailNext(hidsim::Operation::Write, {c.writeResult});
    // The board case restarts the watchdog, the channel case sets output 2.
    const unsigned result =
        c.boardOperation ? device->RestartWatchdog() : output->SetState(Dravo::DigitalStateOn);
    EXPECT_EQ(result, 3u);
    const std::vector<LogLine> lines = logger.Lines();
    if (c.line == nullptr) {
      // A channel failure returns 3 but adds no log line.
      EXPECT_EQ(lines.size(), linesBefore);
      continue;
    }
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(lines.back().level, 0);
    EXPECT_EQ(lines.back().message, c.line);
    EXPECT_EQ(lines.back().file, "DeviceImpl.cpp");
    // rfind from position 0 is a prefix test: the logged function name only has to start with
    // this.
    EXPECT_EQ(lines.back().function.rfind("Dravo::DeviceImpl::RestartWatchdog", 0), 0u);
  }
  // Nothing is retried, and the board works again.
  EXPECT_EQ(device->RestartWatchdog(), 0u);
}

// Each completion is first called with the operation's result 0; when it throws, it is called
// again with 3, and the exception's text is logged.
TEST_F(SdkOperationsTest, ACompletionThatThrowsIsCompletedAgainWithFailure) {
  hidsim::Board* board = nullptr;
  IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);

  struct Case {
    const char* name;
    std::function<void(unsigned)> onComplete;
    std::vector<unsigned> results;
    const char* line;
  };
  const Case cases[] = {
      {"standard exception on success",
       [](unsigned code) {
         // Throwing only on 0 lets the second call, with 3, return normally.
         if (code == 0) throw std::runtime_error("client refused");
       },
       {0, 3},
       "client refused"},
      {"throws on both calls", [](unsigned) { throw std::runtime_error("always"); }, {0, 3}, "always"},
      {"not a standard exception", [](unsigned) { throw 7; }, {0, 3}, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh completion per case keeps each case's recorded results apart.
    RecordingCompletion completion;
    completion.onComplete = c.onComplete;
    EXPECT_EQ(device->RestartWatchdog(&completion), 0u);
    ASSERT_TRUE(completion.WaitForResults(c.results.size()));
    ASSERT_TRUE(logger.WaitForLine(c.line));
    // The worker survived: the next operation runs.
    EXPECT_EQ(device->RestartWatchdog(), 0u);
    EXPECT_EQ(completion.Results(), c.results);
  }
}

TEST_F(SdkOperationsTest, AsynchronousWorkWithoutCompletionHandlerStillRuns) {
  hidsim::Board* board = nullptr;
  IDevice* device = Open(4, "SN1", &board);
  ASSERT_NE(device, nullptr);
  // nullptr selects the asynchronous overload with no completion handler; the call still returns
  // 0.
  EXPECT_EQ(device->RestartWatchdog(nullptr), 0u);
  EXPECT_EQ(device->CreateDigitalOutput(1)->SetState(nullptr, Dravo::DigitalStateOff), 0u);
  // The work runs later on the worker, so the test waits until both reports arrived.
  ASSERT_TRUE(board->WaitForReceived(2, kPatience));
  // Channel 1, state 0 for off.
  EXPECT_EQ(board->ReceivedReports()[1], Report({1, 6, 1, 0}));
}

TEST_F(SdkOperationsTest, SynchronousCallsReturnTheResultOfTheirOwnWork) {
  // Several threads call at once; each gets the result of its own operation, even when others fail.
  hidsim::Board* board = nullptr;
  IDevice* device = Open(3, "SN1", &board);
  ASSERT_NE(device, nullptr);
  // The expectations below show five writes failing with -1 and the message "gone": of 20 calls, 5
  // return 3 and log, 15 return 0 and reach the board.
  board->FailNext(hidsim::Operation::Write, {-1, L"gone", 5});
  std::vector<std::thread> threads;
  // Filled with 99 so a slot no thread wrote would stand out; each thread writes only its own
  // index.
  std::vector<unsigned> results(20, 99);
  std::atomic<int> failures{0};
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      results[i] = device->RestartWatchdog();
      if (results[i] == 3) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 5);
  EXPECT_EQ(std::count(results.begin(), results.end(), 0u), 15);
  EXPECT_EQ(board->ReceivedReports().size(), 15u);
  EXPECT_EQ(logger.Matching("Report sending error").size(), 5u);
}

}  // namespace
}  // namespace sdktest
