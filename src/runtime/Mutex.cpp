#include "runtime/Mutex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qivmisc {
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

void Mutex::TakeOwnership() {
  owner_.store(std::this_thread::get_id());
  count_ = 1;
}

std::uint32_t Mutex::LockMutex() {
  if (OwnedByCaller()) {
    ++count_;
    return WAIT_OBJECT_0;
  }
  inner_.lock();
  TakeOwnership();
  return WAIT_OBJECT_0;
}

std::uint32_t Mutex::TryLock(std::uint32_t milliseconds) {
  if (OwnedByCaller()) {
    ++count_;
    return WAIT_OBJECT_0;
  }
  if (!LockWithin(inner_, milliseconds)) return WAIT_TIMEOUT;
  TakeOwnership();
  return WAIT_OBJECT_0;
}

bool Mutex::UnlockMutex() {
  if (!OwnedByCaller()) {
    errno = EPERM;
    return false;
  }
  if (--count_ == 0) {
    owner_.store(std::thread::id{});
    inner_.unlock();
  }
  return true;
}

}  // namespace qivmisc
