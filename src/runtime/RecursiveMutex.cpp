/*
 * Re-entrant lock on the same pattern as Mutex, with a default limit for TimedLock fixed at
 * construction. An owning thread re-enters at once; TimedLock returns false when the limit passes.
 */
#include "runtime/RecursiveMutex.h"

namespace qivmisc {

RecursiveMutex::RecursiveMutex(std::chrono::milliseconds timedLockLimit) : timedLockLimit_(timedLockLimit) {}

RecursiveMutex::~RecursiveMutex() = default;

std::uint32_t RecursiveMutex::Lock() {
  if (ownership_.Reenter()) return 0;
  inner_.lock();
  ownership_.Take();
  return 0;
}

bool RecursiveMutex::TimedLock() {
  return TimedLock(timedLockLimit_);
}

bool RecursiveMutex::TimedLock(std::chrono::milliseconds limit) {
  if (ownership_.Reenter()) return true;
  if (!LockWithin(inner_, limit)) return false;
  ownership_.Take();
  return true;
}

bool RecursiveMutex::Unlock() {
  return ownership_.Unlock(inner_);
}

}  // namespace qivmisc
