/*
 * Gives virtual time since construction. Running, it is real steady-clock time plus an offset that
 * Advance increases; manual, it stays at a frozen value that only Advance moves. SetManual
 * switches between modes without a jump in virtual time. RealTimeUntil converts a virtual deadline
 * into a real wait.
 */
#include "hidsim/virtual_clock.h"

namespace hidsim {

VirtualClock::VirtualClock() : start_(std::chrono::steady_clock::now()) {}

VirtualClock::Duration VirtualClock::NowLocked() const {
  if (manual_) {
    return frozen_at_;
  }
  // Example: 4 s of real time and an offset of 10 s give 14 s.
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_) + offset_;
}

VirtualClock::Duration VirtualClock::Now() const {
  std::lock_guard lock(mutex_);
  return NowLocked();
}

void VirtualClock::Advance(Duration by) {
  std::lock_guard lock(mutex_);
  if (manual_) {
    frozen_at_ += by;
  } else {
    offset_ += by;
  }
}

void VirtualClock::SetManual(bool manual) {
  std::lock_guard lock(mutex_);
  if (manual == manual_) {
    return;
  }
  // Read before manual_ changes, because NowLocked depends on it.
  const Duration now = NowLocked();
  manual_ = manual;
  if (manual) {
    frozen_at_ = now;
  } else {
    // Run on from the frozen time: the offset absorbs the real time that passed while stopped.
    offset_ = now - std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
  }
}

bool VirtualClock::Manual() const {
  std::lock_guard lock(mutex_);
  return manual_;
}

std::optional<std::chrono::steady_clock::duration> VirtualClock::RealTimeUntil(Duration at) const {
  std::lock_guard lock(mutex_);
  // In manual mode real time never reaches the deadline; only Advance does.
  if (manual_) {
    return std::nullopt;
  }
  const Duration now = NowLocked();
  // A deadline already past gives zero. Example: now 3 s and at 5 s give 2 s.
  return at > now ? std::chrono::steady_clock::duration(at - now)
                  : std::chrono::steady_clock::duration::zero();
}

}  // namespace hidsim
