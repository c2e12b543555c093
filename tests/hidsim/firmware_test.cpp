// The firmware model: replies to commands, events of stimuli, the watchdog's timing and the sensors' reports.
#include "hidsim/firmware.h"

#include <gtest/gtest.h>

namespace hidsim {
namespace {

using std::chrono::milliseconds;
using Reports = Firmware::Reports;

// Builds a command from its code and its fields; a command without fields gets an empty list.
Command Cmd(std::uint8_t code, std::vector<std::uint32_t> fields = {}) {
  return {code, std::move(fields)};
}

// The reports one watchdog firing is expected to produce: a single state event stamped with the
// given board time.
Reports Watchdog(const Timestamp& at) {
  return {StateEvent(event::kWatchdog, kWatchdogReboot, at)};
}

// The clock is 1000 s, second field 7, set at 0 ms. At 2500 ms only whole seconds are added,
// giving the stamp {1002, 7}. Output 8 is past the last output, so that command gets no reply.
TEST(HidsimFirmware, SetStateRepliesWithTheOutputsEventAndStamp) {
  Firmware board(true);
  board.SetClock(1000, 7, milliseconds(0));
  EXPECT_EQ(board.Execute(Cmd(6, {5, 1}), milliseconds(2500)), Reports{ChannelEvent(5, 5, 1, {1002, 7})});
  EXPECT_EQ(board.State(milliseconds(2500)).outputs[5], 1);
  EXPECT_EQ(board.Execute(Cmd(6, {5, 0}), milliseconds(2500)), Reports{ChannelEvent(5, 5, 0, {1002, 7})});
  EXPECT_TRUE(board.Execute(Cmd(6, {8, 1}), milliseconds(0)).empty()) << "the board has outputs 0-7 only";
}

// Codes 2 and 4 set up an input and an output and send nothing back. An out-of-range input (16) is
// also silent, and the two valid setups show up in State().
TEST(HidsimFirmware, SetupsOfChannelsAreSilentAndRemembered) {
  Firmware board(false);
  EXPECT_TRUE(board.Execute(Cmd(2, {15}), milliseconds(0)).empty());
  EXPECT_TRUE(board.Execute(Cmd(4, {7}), milliseconds(0)).empty());
  EXPECT_TRUE(board.Execute(Cmd(2, {16}), milliseconds(0)).empty());
  const FirmwareState state = board.State(milliseconds(0));
  EXPECT_TRUE(state.inputs_set_up[15]);
  EXPECT_TRUE(state.outputs_set_up[7]);
}

// An event is sent only when the input changes. An out-of-range input gives no result at all,
// unlike the empty list for an unchanged input. The stamp at 1000 ms is {1, 0} because the clock
// starts at {0, 0}.
TEST(HidsimFirmware, InputChangesSendEventThreeOnce) {
  Firmware board(true);
  EXPECT_EQ(board.SetInput(3, true, milliseconds(0)), Reports{ChannelEvent(3, 3, 1, {0, 0})});
  EXPECT_EQ(board.SetInput(3, true, milliseconds(0)), Reports{}) << "no change, no event";
  EXPECT_EQ(board.SetInput(3, false, milliseconds(1000)), Reports{ChannelEvent(3, 3, 0, {1, 0})});
  EXPECT_FALSE(board.SetInput(16, true, milliseconds(0))) << "the board has inputs 0-15 only";
}

// Code 1 sets the seconds at 10000 ms and keeps the second field 99. At 10999 ms under a whole
// second has passed, so the seconds are unchanged; at 12000 ms two have passed.
TEST(HidsimFirmware, ClockCommandSetsSecondsAndKeepsTheSecondField) {
  Firmware board(true);
  board.SetClock(5, 99, milliseconds(0));
  board.Execute(Cmd(1, {1700000000}), milliseconds(10000));
  EXPECT_EQ(board.ClockAt(milliseconds(10999)), (Timestamp{1700000000, 99}));
  EXPECT_EQ(board.ClockAt(milliseconds(12000)), (Timestamp{1700000002, 99}));
}

// One step of a watchdog scenario: at `at`, run `command` (code 0: none), then expect the events due.
struct Step {
  // Board time in milliseconds at which the step's command runs and due events are checked.
  int at_ms;
  // Code 0 stands for no command, so the step only checks for due events.
  Command command;
  std::vector<int> fired_at_ms;  // due times of the events 9 expected at this step
};

// long_watchdog picks the firmware form. The long form takes three fields, seen here as reboot
// time-out, boot time-out and repeats; the short form takes one.
struct WatchdogCase {
  const char* name;
  bool long_watchdog;
  std::vector<Step> steps;
};

// Lets the test runner print the case name in failures instead of the struct's raw bytes.
void PrintTo(const WatchdogCase& c, std::ostream* os) {
  *os << c.name;
}

class HidsimWatchdogTiming : public testing::TestWithParam<WatchdogCase> {};

// The clock starts at 100 s at 0 ms. Every setup or kick must be silent. The expected stamps come
// from ClockAt at each due time, so an event found late carries the time it fell due: in
// LateCheckStampsTheDueTime, the check at 5500 ms finds the event stamped at 1000 ms.
TEST_P(HidsimWatchdogTiming, FiresEventNineWithStateTwoWhenNotKicked) {
  Firmware board(GetParam().long_watchdog);
  board.SetClock(100, 0, milliseconds(0));
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.at_ms);
    const milliseconds now(step.at_ms);
    if (step.command.code != 0) {
      EXPECT_TRUE(board.Execute(step.command, now).empty());
    }
    Reports expected;
    for (int due : step.fired_at_ms) {
      const auto more = Watchdog(board.ClockAt(milliseconds(due)));
      expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(board.FireDue(now), expected);
  }
}

const Command kNone{0, {}};
// Code 8 restarts the countdown without any reply.
const Command kKick{8, {}};

// Long form {1000, 300, 2} fires at 1000 ms, then twice more 300 ms apart, at 1300 and 1600 ms,
// then stops. A kick after a reboot goes back to the 1000 ms time-out: 1100 + 1000 = 2100. Fields
// of 0xFFFFFFFF disarm the watchdog. A boot time-out of 0 means no firing after the first.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, HidsimWatchdogTiming,
    testing::Values(
        WatchdogCase{"ShortFormFiresOnceAtTheTimeOut",
                     false,
                     {{0, Cmd(7, {1000}), {}}, {999, kNone, {}}, {1000, kNone, {1000}}, {100000, kNone, {}}}},
        WatchdogCase{"KickRestartsTheCountdown",
                     false,
                     {{0, Cmd(7, {1000}), {}}, {800, kKick, {}}, {1799, kNone, {}}, {1800, kNone, {1800}}}},
        WatchdogCase{"LateCheckStampsTheDueTime", false, {{0, Cmd(7, {1000}), {}}, {5500, kNone, {1000}}}},
        WatchdogCase{"DisarmedNeverFires",
                     true,
                     {{0, Cmd(7, {1000, 300, 3}), {}},
                      {500, Cmd(7, {0xFFFFFFFF, 0xFFFFFFFF, 0}), {}},
                      {600, kKick, {}},
                      {1000000, kNone, {}}}},
        WatchdogCase{"LongFormRebootsRepeatTimesMore",
                     true,
                     {{0, Cmd(7, {1000, 300, 2}), {}},
                      {1000, kNone, {1000}},
                      {1299, kNone, {}},
                      {1600, kNone, {1300, 1600}},
                      {100000, kNone, {}}}},
        WatchdogCase{"KickAfterRebootRestoresTheRebootTimeOut",
                     true,
                     {{0, Cmd(7, {1000, 300, 5}), {}},
                      {1000, kNone, {1000}},
                      {1100, kKick, {}},
                      {2099, kNone, {}},
                      {2100, kNone, {2100}}}},
        WatchdogCase{"ZeroBootTimeOutDoesNotRearm",
                     true,
                     {{0, Cmd(7, {1000, 0, 3}), {}}, {1000, kNone, {1000}}, {100000, kNone, {}}}},
        WatchdogCase{
            "NewSetupReplacesTheCountdown",
            false,
            {{0, Cmd(7, {1000}), {}}, {900, Cmd(7, {5000}), {}}, {5899, kNone, {}}, {5900, kNone, {5900}}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The kick at 15000 ms moves the due time to 15000 + 30000 = 45000 ms, where FireDue fires once.
// The firmware then stays armed, waiting the 300000 ms boot time-out with repeats left.
TEST(HidsimFirmware, WatchdogStateCountsKicksAndReboots) {
  Firmware board(true);
  board.Execute(Cmd(7, {30000, 300000, 3}), milliseconds(0));
  board.Execute(kKick, milliseconds(15000));
  board.FireDue(milliseconds(45000));
  const WatchdogSettings dog = board.State(milliseconds(45000)).watchdog;
  EXPECT_EQ(dog.reboot_ms, 30000u);
  EXPECT_EQ(dog.boot_ms, 300000u);
  EXPECT_EQ(dog.repeats, 3);
  EXPECT_EQ(dog.kicks, 1u);
  EXPECT_EQ(dog.reboots, 1u);
  EXPECT_TRUE(dog.armed) << "waits the boot time-out after the reboot";
}

// Code 12 sets a minimum change of 5 for dust. The value already set (40) is the base, so 44
// differs by 4 and stays silent while 45 reports. After that, changes are measured from 45: 41
// differs by 4, 40 by exactly 5.
TEST(HidsimFirmware, ValueEventsFollowTheMinimumChange) {
  Firmware board(true);
  const milliseconds t(0);
  EXPECT_TRUE(board.SetSensor(SensorKind::Dust, 40, t).empty()) << "no value setup yet";
  board.Execute(Cmd(12, {5}), t);
  EXPECT_TRUE(board.SetSensor(SensorKind::Dust, 44, t).empty());
  EXPECT_EQ(board.SetSensor(SensorKind::Dust, 45, t), Reports{ValueEvent(13, 45, {0, 0})});
  EXPECT_TRUE(board.SetSensor(SensorKind::Dust, 41, t).empty()) << "measured from the value last reported";
  EXPECT_EQ(board.SetSensor(SensorKind::Dust, 40, t), Reports{ValueEvent(13, 40, {0, 0})});
  EXPECT_EQ(board.SetSensor(SensorKind::Dust, 0, t), Reports{ValueEvent(13, 0, {0, 0})}) << "downwards too";
}

// Code 24 sets the internal voltage's minimum change to 0, so even an unchanged value reports.
// Code 28 sets 50 for the external voltage, whose full 32-bit value comes out unchanged.
// Temperature was never set up, so it stays silent.
TEST(HidsimFirmware, ValueEventsUseEachSensorsCodeAndFullRange) {
  Firmware board(true);
  const milliseconds t(0);
  board.Execute(Cmd(24, {0}), t);
  board.Execute(Cmd(28, {50}), t);
  EXPECT_EQ(board.SetSensor(SensorKind::InternalVoltage, 3300, t), Reports{ValueEvent(25, 3300, {0, 0})});
  EXPECT_EQ(board.SetSensor(SensorKind::InternalVoltage, 3300, t), Reports{ValueEvent(25, 3300, {0, 0})})
      << "a minimum change of 0 reports every value";
  EXPECT_EQ(board.SetSensor(SensorKind::ExternalVoltage, 0xFFFFFFFF, t),
            Reports{ValueEvent(29, 0xFFFFFFFF, {0, 0})});
  EXPECT_TRUE(board.SetSensor(SensorKind::Temperature, 25, t).empty()) << "only configured sensors report";
}

TEST(HidsimFirmware, StateEventsReportCrossingsOfTheThresholds) {
  Firmware board(true);
  const milliseconds t(0);
  // The State() check right after shows the alarm state is set from the current value as soon as
  // the thresholds are set, without waiting for the next sensor value.
  board.Execute(Cmd(18, {10, 60}), t);  // temperature: alarm below 10 or above 60; 0 now, so alarm
  EXPECT_EQ(board.State(t).sensors[2].state, 1);
  // Both limits are inside the normal band: 10 is not below 10 and 60 is not above 60, so only 61
  // crosses into alarm. Staying in alarm at 70 sends nothing.
  EXPECT_EQ(board.SetSensor(SensorKind::Temperature, 10, t), Reports{StateEvent(19, 0, {0, 0})});
  EXPECT_TRUE(board.SetSensor(SensorKind::Temperature, 60, t).empty());
  EXPECT_EQ(board.SetSensor(SensorKind::Temperature, 61, t), Reports{StateEvent(19, 1, {0, 0})});
  EXPECT_TRUE(board.SetSensor(SensorKind::Temperature, 70, t).empty()) << "still in alarm";

  board.Execute(Cmd(14, {80}), t);  // humidity: alarm above 80
  // Code 14 takes a single limit; 81 is above 80 and so sends the alarm state event 15.
  EXPECT_EQ(board.SetSensor(SensorKind::Humidity, 81, t), Reports{StateEvent(15, 1, {0, 0})});
}

// The external voltage has band 10500–14500 and minimum change 500. Going from 12000 to 15000
// changes it by 3000 and leaves the band, so one call yields both events, the value event before
// the state event.
TEST(HidsimFirmware, OneChangeCanSendValueThenStateEvent) {
  Firmware board(true);
  const milliseconds t(0);
  board.Execute(Cmd(26, {10500, 14500}), t);
  board.Execute(Cmd(28, {500}), t);
  board.SetSensor(SensorKind::ExternalVoltage, 12000, t);
  EXPECT_EQ(board.SetSensor(SensorKind::ExternalVoltage, 15000, t),
            (Reports{ValueEvent(29, 15000, {0, 0}), StateEvent(27, 1, {0, 0})}));
}

}  // namespace
}  // namespace hidsim
