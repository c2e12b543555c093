#pragma once
// The simulator's time. By default it runs with the steady clock, and Advance() moves it ahead on top; in
// manual mode only Advance() moves it, so tests of time-outs never depend on the machine's speed.
#include <chrono>
#include <mutex>
#include <optional>

namespace hidsim {

class VirtualClock {
 public:
  using Duration = std::chrono::milliseconds;  // virtual time since the clock was made

  VirtualClock();

  Duration Now() const;
  void Advance(Duration by);
  // Manual mode stops the clock where it stands; leaving it lets it run on from there.
  void SetManual(bool manual);
  bool Manual() const;
  // The real time after which virtual time `at` arrives by itself; nullopt in manual mode.
  std::optional<std::chrono::steady_clock::duration> RealTimeUntil(Duration at) const;

 private:
  Duration NowLocked() const;

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point start_;
  Duration offset_{0};
  bool manual_ = false;
  Duration frozen_at_{0};
};

}  // namespace hidsim
