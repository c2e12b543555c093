#pragma once
// A recursive mutex with a timed lock (the send gate of the object channel). The owner may lock again; each
// lock needs its unlock. TimedLock gives up after a fixed limit measured on the steady clock, so a clock set
// back does not stretch it. Only the owner unlocks; a mutex whose owner ended while holding it stays held
// (see LockOwnership): TimedLock of any other thread gives up at its limit.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "runtime/LockOwnership.h"
#include "runtime/SyncObject.h"

namespace qivmisc {

class RecursiveMutex : public SyncObject {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimedLockLimit{60000};

  // `timedLockLimit` is how long TimedLock waits; tests shorten it.
  explicit RecursiveMutex(std::chrono::milliseconds timedLockLimit = kDefaultTimedLockLimit);
  ~RecursiveMutex() override;

  std::uint32_t Lock() override;
  // False, errno EPERM, when the caller does not own the mutex.
  bool Unlock() override;
  // As Lock, but waits at most the limit for another owner; false at the limit, nothing changed. Logs
  // nothing.
  bool TimedLock();
  // As TimedLock with a limit of its own (a bounded flush before a close).
  bool TimedLock(std::chrono::milliseconds limit);

 private:
  const std::chrono::milliseconds timedLockLimit_;
  // Taken once by the owner; the owner's further locks are counted by `ownership_`.
  std::timed_mutex inner_;
  LockOwnership ownership_;
};

}  // namespace qivmisc
