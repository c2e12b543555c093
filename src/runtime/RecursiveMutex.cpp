#include "runtime/RecursiveMutex.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cerrno>

namespace qivmisc {

RecursiveMutex::RecursiveMutex(std::chrono::milliseconds timedLockLimit)
    : timedLockLimit_(timedLockLimit), inner_(std::make_unique<boost::recursive_timed_mutex>()) {}

RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::TakeOwnership() {
  owner_.store(std::this_thread::get_id());
  count_ = 1;
}

std::uint32_t RecursiveMutex::Lock() {
  if (OwnedByCaller()) {
    ++count_;
    return 0;
  }
  inner_->lock();
  TakeOwnership();
  return 0;
}

bool RecursiveMutex::TimedLock() {
  if (OwnedByCaller()) {
    ++count_;
    return true;
  }
  // try_lock_for measures the limit on the steady clock.
  if (!inner_->try_lock_for(boost::chrono::milliseconds(timedLockLimit_.count()))) return false;
  TakeOwnership();
  return true;
}

bool RecursiveMutex::Unlock() {
  if (!OwnedByCaller()) {
    errno = EPERM;
    return false;
  }
  if (--count_ == 0) {
    owner_.store(std::thread::id{});
    inner_->unlock();
  }
  return true;
}

}  // namespace qivmisc
