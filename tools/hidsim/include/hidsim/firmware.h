#pragma once
// The board's firmware model: what a board does with each command and stimulus, and which events it sends.
// Not thread-safe: its Board calls it under the board's lock. Times are virtual (VirtualClock::Duration).
//
// Behaviour:
// - 1 sets the clock's seconds; time stamps are the clock plus the time elapsed, with the configured second
// field.
// - 2 and 4 mark an input or output as set up; they need no reply.
// - 6 (id, state) sets output id (0-7) and replies event 5 with the id and state; other ids get no reply.
// - 7 stores the reboot time-out T (milliseconds; the long form also the boot time-out B and repeats R) and
//   starts the countdown; T = 0xFFFFFFFF disarms. 8 restarts the countdown with T.
//   When the countdown elapses the board sends event 9 with state 2 and reboots: it then waits B for a kick,
//   up to R times in a row, before the watchdog stays off (at once for the short form, and for B = 0 or
//   B = 0xFFFFFFFF).
// - A changed input (0-15) sends event 3 with its id and state.
// - Value setups (12, 16, 20, 24, 28) store the minimum change D: a sensor value that moved by at least D
// since the
//   value last reported sends the value event (D = 0: every new value). The value at the setup counts as
//   reported.
// - State setups (10, 14 with one threshold H; 18, 22, 26 with a low L and a high H) make the board report
// the
//   sensor's state: 1 (alarm) when the value is above H, or below L where there is one, else 0. The state at
//   the setup counts as reported; each change of state sends the state event.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hidsim/protocol.h"
#include "hidsim/virtual_clock.h"

namespace hidsim {

constexpr int kInputCount = 16;
constexpr int kOutputCount = 8;
constexpr std::uint32_t kWatchdogOff = 0xFFFFFFFF;

struct SensorSettings {
  std::uint32_t value = 0;
  std::optional<std::uint32_t> min_change;  // set by the value setup
  std::uint32_t last_reported = 0;
  std::vector<std::uint32_t> thresholds;  // set by the state setup: {H} or {L, H}
  std::uint8_t state = 0;
};

struct WatchdogSettings {
  bool armed = false;
  std::uint32_t reboot_ms = kWatchdogOff;
  std::uint32_t boot_ms = 0;
  std::uint8_t repeats = 0;
  VirtualClock::Duration deadline{0};
  std::uint32_t kicks = 0;    // restarts (command 8) received
  std::uint32_t reboots = 0;  // event 9 sent
  std::uint32_t reboots_in_row = 0;
};

struct FirmwareState {
  std::array<std::uint8_t, kInputCount> inputs{};
  std::array<std::uint8_t, kOutputCount> outputs{};
  std::array<bool, kInputCount> inputs_set_up{};
  std::array<bool, kOutputCount> outputs_set_up{};
  WatchdogSettings watchdog;
  std::array<SensorSettings, kSensorKinds> sensors;
  Timestamp clock;  // the board's time when the state was taken
};

class Firmware {
 public:
  using Time = VirtualClock::Duration;
  using Reports = std::vector<std::vector<std::uint8_t>>;

  explicit Firmware(bool long_watchdog);

  bool LongWatchdog() const { return long_watchdog_; }
  // Runs a well-formed command and returns the reports the board answers with.
  Reports Execute(const Command& command, Time now);
  // Returns nullopt for an input id the board does not have.
  std::optional<Reports> SetInput(std::uint8_t id, bool on, Time now);
  Reports SetSensor(SensorKind kind, std::uint32_t value, Time now);
  void SetClock(std::uint32_t seconds, std::uint32_t second_field, Time now);
  // The events of every watchdog time-out due at `now`, each stamped with its own due time.
  Reports FireDue(Time now);
  std::optional<Time> NextDeadline() const;
  FirmwareState State(Time now) const;
  Timestamp ClockAt(Time now) const;

 private:
  Reports SetState(std::uint8_t id, std::uint8_t state, Time now);
  void SetupWatchdog(const std::vector<std::uint32_t>& fields, Time now);
  void RestartWatchdog(Time now);
  void SetupSensor(std::uint8_t code, const std::vector<std::uint32_t>& fields);

  const bool long_watchdog_;
  FirmwareState state_;
  std::uint32_t clock_seconds_ = 0;
  std::uint32_t clock_second_field_ = 0;
  Time clock_set_at_{0};
};

}  // namespace hidsim
