#pragma once
// What the SDK tests share: a recording logger, recording handlers and completion handlers, and a
// fixture that plugs simulated boards, creates the SDK object and checks at the end that the boards saw
// only well-formed reports and that no handle is left open.
#include <dravo/dravo.h>
#include <gtest/gtest.h>
#include <hidsim/simulator.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wait_support.h"
#include "wait_until.h"

namespace sdktest {

using relio::test::WaitUntil;

// Ids of this process's threads now.
std::set<int> ThreadIds();

// Threads listed now that were not in `before`. A thread that was joined may stay listed for a moment
// after the join returns, until the kernel has reaped it.
std::vector<int> ThreadsStartedSince(const std::set<int>& before);

// The 32 bytes of an output report that starts with `head`.
std::vector<uint8_t> Report(std::vector<uint8_t> head);

struct LogLine {
  int level;
  std::string file;
  unsigned line;
  std::string function;
  std::string message;
};

class RecordingLogger : public Dravo::ILogger {
 public:
  explicit RecordingLogger(int level = 0) : m_level(level) {}
  virtual ~RecordingLogger() = default;
  int GetLevel() override { return m_level; }
  void Log(int level, const char* file, unsigned line, const char* function, const char* message) override;

  std::vector<LogLine> Lines() const;
  // Lines whose message contains `text`.
  std::vector<LogLine> Matching(const std::string& text) const;
  bool WaitForLine(const std::string& text, std::chrono::milliseconds patience = kPatience) const;
  // Called on the logging thread after each line was recorded (e.g. to hold that thread). Set it before
  // the SDK objects whose lines it should see are created.
  std::function<void(const LogLine&)> onLine;

 private:
  const int m_level;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<LogLine> m_lines;
};

// One call of a handler: which slot, the state or value, and the time stamp.
struct Call {
  std::string slot;
  unsigned value;
  Dravo::sDateTime time;
  std::thread::id thread;
};

// Implements every event handler interface and records each call.
class RecordingHandler : public Dravo::IDigitalInputHandler,
                         public Dravo::IDigitalOutputHandler,
                         public Dravo::IWatchdogHandler,
                         public Dravo::IDustSensorDigitalHandler,
                         public Dravo::IDustSensorAnalogHandler,
                         public Dravo::IHumiditySensorDigitalHandler,
                         public Dravo::IHumiditySensorAnalogHandler,
                         public Dravo::ITemperatureSensorDigitalHandler,
                         public Dravo::ITemperatureSensorAnalogHandler,
                         public Dravo::IInternalVoltageDigitalHandler,
                         public Dravo::IInternalVoltageAnalogHandler,
                         public Dravo::IExternalVoltageDigitalHandler,
                         public Dravo::IExternalVoltageAnalogHandler {
 public:
  virtual ~RecordingHandler() = default;
  void DigitalInputStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("input", s, t);
  }
  void DigitalOutputStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("output", s, t);
  }
  void WatchdogStateChanged(Dravo::WatchdogState_t s, Dravo::sDateTime t) override {
    Record("watchdog", s, t);
  }
  void DustSensorStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("dust state", s, t);
  }
  void DustSensorValueChanged(unsigned v, Dravo::sDateTime t) override { Record("dust value", v, t); }
  void HumiditySensorStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("humidity state", s, t);
  }
  void HumiditySensorValueChanged(unsigned v, Dravo::sDateTime t) override { Record("humidity value", v, t); }
  void TemperatureSensorStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("temperature state", s, t);
  }
  void TemperatureSensorValueChanged(unsigned v, Dravo::sDateTime t) override {
    Record("temperature value", v, t);
  }
  void InternalVoltageStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("internal state", s, t);
  }
  void InternalVoltageValueChanged(unsigned v, Dravo::sDateTime t) override {
    Record("internal value", v, t);
  }
  void ExternalVoltageStateChanged(Dravo::DigitalState_t s, Dravo::sDateTime t) override {
    Record("external state", s, t);
  }
  void ExternalVoltageValueChanged(unsigned v, Dravo::sDateTime t) override {
    Record("external value", v, t);
  }

  std::vector<Call> Calls() const;
  size_t Count() const;
  bool WaitForCalls(size_t count, std::chrono::milliseconds patience = kPatience) const;
  // Called inside every handler call, after it was recorded (e.g. to throw).
  std::function<void(const Call&)> onCall;

 private:
  void Record(const char* slot, unsigned value, Dravo::sDateTime time);

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Call> m_calls;
};

// Records every completion with its result and thread.
class RecordingCompletion : public Dravo::IAsyncOperationHandler {
 public:
  virtual ~RecordingCompletion() = default;
  void OnComplete(Dravo::IAsyncOperationResult& result) override;

  std::vector<unsigned> Results() const;
  std::vector<std::thread::id> Threads() const;
  bool WaitForResults(size_t count, std::chrono::milliseconds patience = kPatience) const;
  // Called inside OnComplete after the result was recorded (e.g. to throw).
  std::function<void(unsigned)> onComplete;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<unsigned> m_results;
  std::vector<std::thread::id> m_threads;
};

// The strings of a model-table row, as createDevice takes them.
struct RowStrings {
  const char* manufacturer;
  const char* product;
  uint16_t release;
};
RowStrings RowOf(int row);

// Resets the simulator with a manual clock, creates the SDK object with a recording logger, and at the end
// releases what the test left and checks the simulator saw no wrong report or call.
class SdkTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  hidsim::Simulator& Sim() { return hidsim::Simulator::Instance(); }
  // Plugs a board of `row` with `serial` and opens it through the SDK.
  Dravo::IDevice* Open(int row, const std::string& serial, hidsim::Board** board = nullptr);
  // Releases a board opened by Open before the test ends.
  void Release(Dravo::IDevice* device);

  RecordingLogger logger;
  Dravo::IDravo* sdk = nullptr;
  std::vector<Dravo::IDevice*> devices;
};

}  // namespace sdktest
