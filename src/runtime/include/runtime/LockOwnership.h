#pragma once
// The owning thread and lock count of a lock that is recursive for its owner, kept beside the system mutex
// that does the waiting. Other threads only read the owner; the count is changed by the owner alone.
#include <atomic>
#include <thread>

namespace qivmisc {

class LockOwnership {
 public:
  bool OwnedByCaller() const { return owner_.load() == std::this_thread::get_id(); }

  // Counts one more lock when the caller owns the lock already; false when it must take the system mutex.
  bool Reenter() {
    if (!OwnedByCaller()) return false;
    ++count_;
    return true;
  }

  // Records the caller as the owner, once, after it took the system mutex.
  void Take() {
    owner_.store(std::this_thread::get_id());
    count_ = 1;
  }

  // Counts one unlock by the owner; true when that was its last lock, so the system mutex is to be let go.
  bool ReleaseLast() {
    if (--count_ != 0) return false;
    owner_.store(std::thread::id{});
    return true;
  }

 private:
  std::atomic<std::thread::id> owner_{};
  unsigned int count_ = 0;
};

}  // namespace qivmisc
