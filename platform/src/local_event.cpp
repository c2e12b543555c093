/*
 * A process-local event built on a mutex and a condition variable. Set marks it signalled and
 * wakes its own waiters and every WaitAny record registered on it. Wait and TryConsume take the
 * signal, clearing it for an auto-reset event. WaitAny registers one stack record with both
 * events, tests them in turn and sleeps on the record between rounds.
 */
#include <platform/local_event.h>

#include <algorithm>

namespace platform {

// A thread in WaitAny: both events wake it through this record when they are set.
struct LocalEvent::AnyWaiter {
  std::mutex mutex;
  std::condition_variable woken;
  // Guarded by the record's own mutex and cleared by WaitAny after each wake-up.
  bool signalled = false;

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
    woken.notify_one();
  }
};

namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(std::uint32_t milliseconds) {
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

LocalEvent::LocalEvent(bool manualReset, bool initialState)
    : manualReset_(manualReset), signalled_(initialState) {}

// The records are woken under mutex_, and RemoveWaiter takes the same lock, so a record is never
// woken after WaitAny has removed it.
void LocalEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  changed_.notify_all();
  for (AnyWaiter* waiter : anyWaiters_) waiter->Wake();
}

// Nothing is notified: clearing the signal releases no waiter.
void LocalEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool LocalEvent::Peek() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

// The caller holds mutex_. A manual-reset event stays signalled, so every waiter passes.
bool LocalEvent::TryConsumeLocked() {
  if (!signalled_) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

bool LocalEvent::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (milliseconds == kInfinite) {
    // With an auto-reset event, notify_all wakes all waiters; the first to lock consumes, and the
    // rest see the predicate false and sleep again.
    changed_.wait(lock, [this] { return signalled_; });
  } else if (!changed_.wait_until(lock, DeadlineAfter(milliseconds), [this] { return signalled_; })) {
    return false;
  }
  return TryConsumeLocked();
}

bool LocalEvent::TryConsume() {
  std::lock_guard<std::mutex> lock(mutex_);
  return TryConsumeLocked();
}

void LocalEvent::AddWaiter(AnyWaiter* waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  anyWaiters_.push_back(waiter);
}

void LocalEvent::RemoveWaiter(AnyWaiter* waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  anyWaiters_.erase(std::remove(anyWaiters_.begin(), anyWaiters_.end(), waiter), anyWaiters_.end());
}

// Returns 0 or 1 for the event taken, or -1 on time-out; when both are signalled, the first wins.
int LocalEvent::WaitAny(LocalEvent& first, LocalEvent& second, std::uint32_t milliseconds) {
  const auto deadline = DeadlineAfter(milliseconds);
  AnyWaiter waiter;
  first.AddWaiter(&waiter);
  second.AddWaiter(&waiter);
  int result = -1;
  for (;;) {
    // Each event is tested under its own lock only; a Set between the tests and the wait below marks the
    // waiter, so the wait returns at once and the events are tested again.
    if (first.TryConsume()) {
      result = 0;
      break;
    }
    if (second.TryConsume()) {
      result = 1;
      break;
    }
    std::unique_lock<std::mutex> lock(waiter.mutex);
    if (milliseconds == kInfinite) {
      waiter.woken.wait(lock, [&] { return waiter.signalled; });
    } else if (!waiter.woken.wait_until(lock, deadline, [&] { return waiter.signalled; })) {
      break;
    }
    // Cleared so the next sleep waits for a fresh Set.
    waiter.signalled = false;
  }
  // The record lives on this stack frame, so it must leave both lists before returning.
  first.RemoveWaiter(&waiter);
  second.RemoveWaiter(&waiter);
  return result;
}

}  // namespace platform
