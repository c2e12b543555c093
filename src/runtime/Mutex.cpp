#include "runtime/Mutex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qivmisc {

using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;
namespace {

// Waits for `mutex` until `milliseconds` have passed on the steady clock. The wait runs in short slices of
// absolute system-clock time, so a clock that jumps stretches or shortens one slice only.
bool LockWithin(std::timed_mutex& mutex, std::uint32_t milliseconds) {
  constexpr auto kSlice = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (mutex.try_lock()) return true;
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) return false;
    const auto slice = std::min<std::chrono::steady_clock::duration>(remaining, kSlice);
    if (mutex.try_lock_until(std::chrono::system_clock::now() + slice)) return true;
  }
}

}  // namespace

std::uint32_t Mutex::LockMutex() {
  if (ownership_.Reenter()) return WAIT_OBJECT_0;
  inner_.lock();
  ownership_.Take();
  return WAIT_OBJECT_0;
}

std::uint32_t Mutex::TryLock(std::uint32_t milliseconds) {
  if (ownership_.Reenter()) return WAIT_OBJECT_0;
  if (!LockWithin(inner_, milliseconds)) return WAIT_TIMEOUT;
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
