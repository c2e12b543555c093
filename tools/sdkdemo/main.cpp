// relio-sdk-demo: shows the device SDK at work against simulated boards: discovery, opening a board, an
// input changing, an output switching, sensor values and the watchdog rebooting the board.
#include <dravo/dravo.h>
#include <hidsim/simulator.h>

#include "cli/Arguments.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// Writes the SDK's log lines as the runner does.
class ConsoleLogger : public Dravo::ILogger {
 public:
  virtual ~ConsoleLogger() = default;
  int GetLevel() override { return 0; }
  void Log(int, const char* file, unsigned line, const char* function, const char* message) override {
    // The lock keeps lines from concurrent Log calls from interleaving in the output.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("  DRAVO: %s:%u {%s} %s\n", file, line, function, message);
  }

 private:
  std::mutex m_mutex;
};

class FoundPrinter : public Dravo::IDiscoveryHandler {
 public:
  virtual ~FoundPrinter() = default;
  void OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                     const char* serial) override {
    // The release is printed as four hex digits.
    std::printf("  found: %s %s release 0x%04x serial %s\n", manufacturer, product, release, serial);
  }
};

// Prints every event of the board and lets the demo wait for the next one.
class EventPrinter : public Dravo::IDigitalInputHandler,
                     public Dravo::IDigitalOutputHandler,
                     public Dravo::IWatchdogHandler,
                     public Dravo::ITemperatureSensorAnalogHandler,
                     public Dravo::IHumiditySensorAnalogHandler,
                     public Dravo::IDustSensorDigitalHandler {
 public:
  // A single object serves all six handler interfaces, so one counter covers every kind of event.
  virtual ~EventPrinter() = default;
  void DigitalInputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override {
    Print("input 3 is " + OnOff(state), time);
  }
  void DigitalOutputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override {
    Print("output 5 reports " + OnOff(state), time);
  }
  void WatchdogStateChanged(Dravo::WatchdogState_t state, Dravo::sDateTime time) override {
    // Only the reboot state is named; any other state is printed as its number.
    Print(state == Dravo::WatchdogStateReboot ? "watchdog: the board reboots (state 2)"
                                              : "watchdog state " + std::to_string(state),
          time);
  }
  void TemperatureSensorValueChanged(unsigned value, Dravo::sDateTime time) override {
    Print("temperature value " + std::to_string(value), time);
  }
  void HumiditySensorValueChanged(unsigned value, Dravo::sDateTime time) override {
    Print("humidity value " + std::to_string(value), time);
  }
  void DustSensorStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override {
    Print(std::string("dust alarm ") + (state ? "raised" : "cleared"), time);
  }

  // Waits until `count` events arrived in all; false after a generous time.
  bool WaitFor(int count) {
    // The count is a running total, so callers pass the cumulative expected count. The predicate
    // also covers events that arrived before the wait began.
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns false if the count is not reached within 10 s.
    return m_changed.wait_for(lock, 10s, [&] { return m_events >= count; });
  }

 private:
  static std::string OnOff(Dravo::DigitalState_t state) {
    return state == Dravo::DigitalStateOn ? "ON" : "OFF";
  }

  void Print(const std::string& text, Dravo::sDateTime time) {
    // Counting and notifying happen under the same mutex WaitFor waits on, so no event is missed.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("  event: %-40s (board time %u)\n", text.c_str(), time.seconds);
    ++m_events;
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_events = 0;
};

void Step(const char* title) {
  std::printf("\n-- %s\n", title);
}

bool Check(unsigned result, const char* what) {
  std::printf("  %s -> %u\n", what, result);
  // Prints the raw result code; only ResultSuccess counts as success.
  return result == Dravo::ResultSuccess;
}

int Run() {
  hidsim::Simulator& simulator = hidsim::Simulator::Instance();
  simulator.SetManualClock(true);
  // Only this board's reference is kept; the second board is added but never opened.
  hidsim::Board& board = simulator.AddBoard(1, L"RA2-000042");
  simulator.AddBoard(4, L"RA1-000007");
  board.SetClock(1767225600);  // 2026-01-01 00:00 UTC

  ConsoleLogger logger;
  // The logger must outlive the SDK object; it goes out of scope only after sdk->destroy() below.
  Dravo::IDravo* sdk = createDravo(&logger);
  if (sdk == nullptr) {
    std::printf("the SDK could not start\n");
    return 1;
  }
  uint8_t major = 0, minor = 0, patch = 0;
  sdk->GetVersion(&major, &minor, &patch);
  std::printf("dravo %u.%u.%u against simulated boards\n", major, minor, patch);

  Step("Discovery");
  FoundPrinter found;
  // The discovery result is printed but not counted in ok.
  Check(sdk->StartDiscovery(&found), "StartDiscovery");

  Step("Open RELIO-A2 RA2-000042");
  Dravo::IDevice* device = sdk->createDevice("TMSL", "RELIO-A2", 0x0111, "RA2-000042");
  if (device == nullptr) {
    std::printf("  the board could not be opened\n");
    // On this early return the SDK object is still released.
    sdk->destroy();
    return 1;
  }
  std::printf("  opened, release 0x%04x\n", device->GetVersion());

  // events must outlive the channels and device it is registered with; all of them are destroyed
  // before Run returns.
  EventPrinter events;
  int expected = 0;
  bool ok = true;

  Step("Input 3 changes on the board");
  Dravo::IDigitalInput* input = device->CreateDigitalInput(3);
  ok &= Check(input->SetupDigitalInput(&events), "SetupDigitalInput(3)");
  board.SetInput(3, true);
  board.SetInput(3, false);
  // Two changes on the board give two events, so expected becomes 2.
  ok &= events.WaitFor(expected += 2);

  Step("Output 5 switches");
  Dravo::IDigitalOutput* output = device->CreateDigitalOutput(5);
  ok &= Check(output->SetupDigitalOutput(&events), "SetupDigitalOutput(5)");
  ok &= Check(output->SetState(Dravo::DigitalStateOn), "SetState(ON)");
  // Each switch is awaited on its own: expected becomes 3 here and 4 below.
  ok &= events.WaitFor(++expected);
  ok &= Check(output->SetState(Dravo::DigitalStateOff), "SetState(OFF)");
  ok &= events.WaitFor(++expected);

  Step("Sensor values");
  // The explicit casts select which of EventPrinter's handler bases is passed to each setup call.
  ok &=
      Check(device->SetupTemperatureSensor(static_cast<Dravo::ITemperatureSensorAnalogHandler*>(&events), 5),
            "SetupTemperatureSensor(change 5)");
  ok &= Check(device->SetupHumiditySensor(static_cast<Dravo::IHumiditySensorAnalogHandler*>(&events), 2),
              "SetupHumiditySensor(change 2)");
  ok &= Check(device->SetupDustSensor(static_cast<Dravo::IDustSensorDigitalHandler*>(&events), 300),
              "SetupDustSensor(limit 300)");
  board.SetSensor(hidsim::SensorKind::Temperature, 215);
  board.SetSensor(hidsim::SensorKind::Temperature, 217);  // moved less than 5: not reported
  board.SetSensor(hidsim::SensorKind::Temperature, 224);
  board.SetSensor(hidsim::SensorKind::Humidity, 48);
  board.SetSensor(hidsim::SensorKind::Dust, 350);
  board.SetSensor(hidsim::SensorKind::Dust, 120);
  // Five reports are expected: temperatures 215 and 224 (a change of 9), humidity 48, and dust
  // raised then cleared. That brings expected to 9.
  ok &= events.WaitFor(expected += 5);

  Step("Watchdog: armed, kept alive, then left to expire");
  ok &= Check(device->SetupWatchdog(&events, 30000, 300000, 3), "SetupWatchdog(30000 ms, 300000 ms, 3)");
  simulator.Advance(20s);
  ok &= Check(device->RestartWatchdog(), "RestartWatchdog after 20 s");
  simulator.Advance(20s);
  // Reads the simulator's board state directly rather than relying on events.
  const bool rebooted = board.State().watchdog.reboots != 0;
  std::printf("  40 s passed, 20 s since the last kick: %s\n", rebooted ? "rebooted!" : "no reboot");
  ok &= !rebooted;
  simulator.Advance(15s);
  // The demo expects the watchdog event within 35 s of the last kick; expected becomes 10.
  ok &= events.WaitFor(++expected);
  ok &= Check(device->SetupWatchdog(nullptr, 0xFFFFFFFF, 0xFFFFFFFF, 0), "SetupWatchdog(disarm)");

  Step("Release: channels, board, SDK object");
  // Released in order: channels first, then the device, then the SDK object.
  input->destroy();
  output->destroy();
  device->destroy();
  sdk->destroy();

  // Wrong reports the simulator recorded during the run also count as failures.
  for (const hidsim::Violation& violation : simulator.Violations()) {
    std::printf("  wrong report: %s\n", hidsim::Describe(violation).c_str());
    ok = false;
  }
  std::printf("\n%s\n", ok ? "demo finished: every step as expected" : "demo finished with failures");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Program program{
      "relio-sdk-demo", "usage: relio-sdk-demo [--help] [--version]\n",
      "Plugs two simulated boards and shows the device SDK at work on them: discovery, an input\n"
      "changing, an output switching, sensor values and the watchdog; ends with a one-line verdict.\n"};
  // The demo takes no arguments of its own: every option goes to OtherOption and anything else to
  // Unexpected.
  return cli::Run(program, argc, argv, [](cli::Arguments& arguments) {
    while (!arguments.Done()) {
      if (arguments.IsOption()) {
        arguments.OtherOption();
      } else {
        arguments.Unexpected();
      }
    }
    return Run();
  });
}
