#pragma once
// The owning thread and lock count of a lock that is recursive for its owner, kept beside the system mutex
// that does the waiting. Other threads only read the owner; the count is changed by the owner alone.
//
// The owner is named by a token that no other thread of the process ever gets, not by the system's thread
// id: the system hands the id of a thread that ended to a later thread, which would then pass for the owner
// of a lock it never took. A lock whose owner ended while holding it therefore stays held: no later thread
// owns it, re-enters it or releases it, and waiters keep waiting (a timed wait times out). The state the
// lock guarded was left in the middle of a change, and none of its users could take it over safely.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace qivmisc {

// The calling thread's token: unique among all threads this process ever ran, never 0.
std::uint64_t CurrentThreadToken();

// Waits for `mutex` until `limit` has passed on the steady clock; true when it was taken.
bool LockWithin(std::timed_mutex& mutex, std::chrono::milliseconds limit);

class LockOwnership {
 public:
  bool OwnedByCaller() const { return owner_.load() == CurrentThreadToken(); }

  // Counts one more lock when the caller owns the lock already; false when it must take the system mutex.
  bool Reenter() {
    if (!OwnedByCaller()) return false;
    ++count_;
    return true;
  }

  // Records the caller as the owner, once, after it took the system mutex.
  void Take() {
    owner_.store(CurrentThreadToken());
    count_ = 1;
  }

  // Counts one unlock by the owner; true when that was its last lock, so the system mutex is to be let go.
  bool ReleaseLast() {
    if (--count_ != 0) return false;
    owner_.store(0);
    return true;
  }

  // One unlock of `mutex` by the caller, letting it go with the owner's last lock. False (errno EPERM), and
  // nothing changed, when the caller does not own it.
  template <class SystemMutex>
  bool Unlock(SystemMutex& mutex) {
    if (!OwnedByCaller()) {
      errno = EPERM;
      return false;
    }
    if (ReleaseLast()) mutex.unlock();
    return true;
  }

 private:
  std::atomic<std::uint64_t> owner_{0};
  unsigned int count_ = 0;
};

}  // namespace qivmisc
