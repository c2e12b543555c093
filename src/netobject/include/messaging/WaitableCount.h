#pragma once
// A reference count that a holder can wait on until the other holders have let go down to a given level
// (a Slave's holder waits for its transports' threads before its last release). Raising and lowering take no
// lock while nobody waits; with a waiter present a release lowers the count under the waiters' lock and wakes
// them, so that no waiter can see the new count, return and let the owner go while the releasing thread still
// touches the count.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class WaitableCount {
 public:
  explicit WaitableCount(std::int32_t initial = 1) : word_(initial) {}
  WaitableCount(const WaitableCount&) = delete;
  WaitableCount& operator=(const WaitableCount&) = delete;

  void Increment() { word_.fetch_add(1, std::memory_order_relaxed); }
  // Lowers the count; true for the release that took it to 0, which must destroy the owner.
  bool Decrement();
  std::int32_t value() const { return word_.load(std::memory_order_acquire) & kCountMask; }

  // Waits until the count is at most `level` or `timeout` has passed: true when it got there. The waiter
  // holds a reference of its own while it waits, so `level` is at least 1.
  bool WaitUntilAtMost(std::int32_t level, std::chrono::milliseconds timeout);

 private:
  // Set in the count's word while a waiter waits: releases then take the slow path.
  static constexpr std::int32_t kWaitedOn = 0x40000000;
  static constexpr std::int32_t kCountMask = kWaitedOn - 1;

  std::atomic<std::int32_t> word_;
  std::mutex lock_;
  std::condition_variable lowered_;
  int waiters_ = 0;  // guarded by lock_
};
