#include "messaging/WaitableCount.h"

bool WaitableCount::Decrement() {
  std::int32_t current = word_.load(std::memory_order_relaxed);
  // Nobody waits: lowered without the lock. A waiter that arrives meanwhile sets its flag, which makes the
  // exchange fail and sends this release to the slow path.
  while ((current & kWaitedOn) == 0) {
    if (word_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel,
                                    std::memory_order_relaxed)) {
      return current == 1;
    }
  }
  std::int32_t before = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    before = word_.fetch_sub(1, std::memory_order_acq_rel);
    lowered_.notify_all();
  }
  return (before & kCountMask) == 1;
}

bool WaitableCount::WaitUntilAtMost(std::int32_t level, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  if (waiters_++ == 0) word_.fetch_or(kWaitedOn, std::memory_order_acq_rel);
  const bool reached = lowered_.wait_for(guard, timeout, [this, level] { return value() <= level; });
  if (--waiters_ == 0) word_.fetch_and(~kWaitedOn, std::memory_order_acq_rel);
  return reached;
}
