#pragma once
// A mutex owned by a thread, recursive for its owner. Lock answers as a wait does (WAIT_OBJECT_0), Unlock
// as a release does: a thread that does not own the mutex cannot release it (false, errno EPERM). A mutex
// whose owner ended while holding it stays held (see LockOwnership): TryLock of any other thread times out.
#include <cstdint>
#include <mutex>

#include <platform/win_types.h>

#include "runtime/LockOwnership.h"
#include "runtime/SyncObject.h"

namespace qivmisc {

class Mutex : public SyncObject {
 public:
  Mutex() = default;
  ~Mutex() override = default;

  std::uint32_t Lock() override { return LockMutex(); }
  bool Unlock() override { return UnlockMutex(); }

  // The same without virtual dispatch.
  std::uint32_t LockMutex();
  bool UnlockMutex();
  // Waits at most `milliseconds`: WAIT_OBJECT_0 when held, WAIT_TIMEOUT otherwise.
  std::uint32_t TryLock(std::uint32_t milliseconds);

 private:
  std::timed_mutex inner_;
  LockOwnership ownership_;
};

}  // namespace qivmisc
