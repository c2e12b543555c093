#include "runtime/Mutex.h"

#include <cerrno>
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
  if (!ownership_.OwnedByCaller()) {
    errno = EPERM;
    return false;
  }
  if (ownership_.ReleaseLast()) inner_.unlock();
  return true;
}

}  // namespace qivmisc
