/*
 * Re-entrant lock: a thread that already owns it only re-enters, while any other thread takes the
 * inner lock, with or without a time limit, and then records itself as owner.
 */
#include "runtime/Mutex.h"

#include <chrono>

namespace qivmisc {

using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

std::uint32_t Mutex::LockMutex() {
  if (ownership_.Reenter()) return WAIT_OBJECT_0;
  inner_.lock();
  ownership_.Take();
  return WAIT_OBJECT_0;
}

std::uint32_t Mutex::TryLock(std::uint32_t milliseconds) {
  if (ownership_.Reenter()) return WAIT_OBJECT_0;
  if (!LockWithin(inner_, std::chrono::milliseconds(milliseconds))) return WAIT_TIMEOUT;
  ownership_.Take();
  return WAIT_OBJECT_0;
}

bool Mutex::UnlockMutex() {
  return ownership_.Unlock(inner_);
}

}  // namespace qivmisc
