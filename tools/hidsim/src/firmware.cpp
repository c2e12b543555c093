/*
 * Models the board firmware's state: Execute applies a parsed host command, SetInput and SetSensor
 * apply control-side changes, and each returns the event reports the board would send, stamped
 * with the board's clock. That clock is the last set seconds plus whole virtual seconds elapsed
 * since then. The watchdog is an armed flag and a virtual deadline; nothing fires by itself, so
 * callers pass the current time to FireDue and use NextDeadline to know when to check again.
 */
#include "hidsim/firmware.h"

#include <cstdlib>

namespace hidsim {
namespace {

std::optional<SensorKind> SensorOfSetup(std::uint8_t code) {
  for (int i = 0; i < kSensorKinds; ++i) {
    const auto kind = static_cast<SensorKind>(i);
    // A sensor's setup code sets its thresholds, and the code two above it sets its minimum change
    // for value reports.
    if (code == SensorSetupCode(kind) || code == SensorSetupCode(kind) + 2) {
      return kind;
    }
  }
  return std::nullopt;
}

std::uint8_t SensorStateFor(const SensorSettings& sensor) {
  const auto& limits = sensor.thresholds;
  // With one threshold, state 1 means above it; with two, state 1 means outside the range, e.g.
  // limits {10, 20} give 1 for 25 and 0 for 15.
  if (limits.size() == 1) {
    return sensor.value > limits[0] ? 1 : 0;
  }
  return sensor.value < limits[0] || sensor.value > limits[1] ? 1 : 0;
}

// Avoids unsigned wrap-around, so 3 and 10 give 7 in either order.
std::uint32_t Distance(std::uint32_t a, std::uint32_t b) {
  return a > b ? a - b : b - a;
}

}  // namespace

Firmware::Firmware(bool long_watchdog) : long_watchdog_(long_watchdog) {}

Firmware::Reports Firmware::Execute(const Command& command, Time now) {
  const auto& fields = command.fields;
  switch (command.code) {
    case command::kSetClock:
      // The clock command carries only seconds; the second field set earlier is kept.
      SetClock(fields.at(0), clock_second_field_, now);
      return {};
    case command::kSetupInput:
      if (fields.at(0) < kInputCount) {
        state_.inputs_set_up[fields[0]] = true;
      }
      return {};
    case command::kSetupOutput:
      if (fields.at(0) < kOutputCount) {
        state_.outputs_set_up[fields[0]] = true;
      }
      return {};
    case command::kSetState:
      return SetState(static_cast<std::uint8_t>(fields.at(0)), static_cast<std::uint8_t>(fields.at(1)), now);
    case command::kSetupWatchdog:
      SetupWatchdog(fields, now);
      return {};
    case command::kRestartWatchdog:
      RestartWatchdog(now);
      return {};
    // Any other code is tried as a sensor setup; codes that match no sensor are ignored.
    default:
      SetupSensor(command.code, fields);
      return {};
  }
}

Firmware::Reports Firmware::SetState(std::uint8_t id, std::uint8_t state, Time now) {
  if (id >= kOutputCount) {
    return {};
  }
  state_.outputs[id] = state;
  return {ChannelEvent(event::kOutputChanged, id, state, ClockAt(now))};
}

void Firmware::SetupWatchdog(const std::vector<std::uint32_t>& fields, Time now) {
  WatchdogSettings& dog = state_.watchdog;
  dog.reboot_ms = fields.at(0);
  // The short form carries only the reboot time, so boot time and repeats are zero and FireDue
  // disarms the watchdog after its first fire.
  dog.boot_ms = long_watchdog_ ? fields.at(1) : 0;
  dog.repeats = long_watchdog_ ? static_cast<std::uint8_t>(fields.at(2)) : 0;
  dog.reboots_in_row = 0;
  dog.armed = dog.reboot_ms != kWatchdogOff;
  dog.deadline = now + Time(dog.reboot_ms);
}

void Firmware::RestartWatchdog(Time now) {
  WatchdogSettings& dog = state_.watchdog;
  // Kicks are counted even when the watchdog is off, which then stays unarmed.
  ++dog.kicks;
  if (dog.reboot_ms == kWatchdogOff) {
    return;
  }
  dog.armed = true;
  dog.reboots_in_row = 0;
  dog.deadline = now + Time(dog.reboot_ms);
}

void Firmware::SetupSensor(std::uint8_t code, const std::vector<std::uint32_t>& fields) {
  const auto kind = SensorOfSetup(code);
  if (!kind) {
    return;
  }
  SensorSettings& sensor = state_.sensors[static_cast<std::size_t>(*kind)];
  if (code == SensorSetupCode(*kind)) {
    sensor.thresholds = fields;
    sensor.state = SensorStateFor(sensor);
  } else {
    sensor.min_change = fields.at(0);
    sensor.last_reported = sensor.value;
  }
}

std::optional<Firmware::Reports> Firmware::SetInput(std::uint8_t id, bool on, Time now) {
  if (id >= kInputCount) {
    return std::nullopt;
  }
  const std::uint8_t state = on ? 1 : 0;
  // An unchanged input sends no event but is still accepted: an empty list, not nullopt.
  if (state_.inputs[id] == state) {
    return Reports{};
  }
  state_.inputs[id] = state;
  return Reports{ChannelEvent(event::kInputChanged, id, state, ClockAt(now))};
}

Firmware::Reports Firmware::SetSensor(SensorKind kind, std::uint32_t value, Time now) {
  SensorSettings& sensor = state_.sensors[static_cast<std::size_t>(kind)];
  sensor.value = value;
  Reports reports;
  // Value reports start only after a min-change setup; e.g. with min change 5 and 100 last
  // reported, 104 sends nothing and 105 sends a report and becomes the new reference.
  if (sensor.min_change && Distance(value, sensor.last_reported) >= *sensor.min_change) {
    sensor.last_reported = value;
    reports.push_back(ValueEvent(SensorValueEvent(kind), value, ClockAt(now)));
  }
  if (!sensor.thresholds.empty()) {
    const std::uint8_t state = SensorStateFor(sensor);
    if (state != sensor.state) {
      sensor.state = state;
      reports.push_back(StateEvent(SensorStateEvent(kind), state, ClockAt(now)));
    }
  }
  return reports;
}

void Firmware::SetClock(std::uint32_t seconds, std::uint32_t second_field, Time now) {
  clock_seconds_ = seconds;
  clock_second_field_ = second_field;
  clock_set_at_ = now;
}

Timestamp Firmware::ClockAt(Time now) const {
  // Elapsed time is cut to whole seconds, and the sum wraps at 32 bits.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - clock_set_at_).count();
  return {static_cast<std::uint32_t>(clock_seconds_ + static_cast<std::uint64_t>(elapsed)),
          clock_second_field_};
}

Firmware::Reports Firmware::FireDue(Time now) {
  WatchdogSettings& dog = state_.watchdog;
  Reports reports;
  // Loops so a jump past several deadlines yields one report per fire, each stamped at its own
  // deadline, not at now. Example, neither time being kWatchdogOff: reboot 1000 ms, boot 500 ms,
  // repeats 1, set up at 0 and checked at 2200 fires at 1000 (re-armed for 1500) and at 1500 (a
  // second reboot in a row exceeds repeats, so it disarms).
  while (dog.armed && dog.deadline <= now) {
    const Time fired_at = dog.deadline;
    reports.push_back(StateEvent(event::kWatchdog, kWatchdogReboot, ClockAt(fired_at)));
    ++dog.reboots;
    ++dog.reboots_in_row;
    // After a reboot the board gives the host the boot time-out to kick it again, as often as configured.
    dog.armed = dog.reboots_in_row <= dog.repeats && dog.boot_ms != 0 && dog.boot_ms != kWatchdogOff;
    dog.deadline = fired_at + Time(dog.boot_ms);
  }
  return reports;
}

std::optional<Firmware::Time> Firmware::NextDeadline() const {
  if (!state_.watchdog.armed) {
    return std::nullopt;
  }
  return state_.watchdog.deadline;
}

// Works on a copy so the clock field is current without changing the stored state.
FirmwareState Firmware::State(Time now) const {
  FirmwareState state = state_;
  state.clock = ClockAt(now);
  return state;
}

}  // namespace hidsim
