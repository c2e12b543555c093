#include "runtime/RecursiveMutex.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cerrno>

namespace qivmisc {

RecursiveMutex::RecursiveMutex(std::chrono::milliseconds timedLockLimit)
    : timedLockLimit_(timedLockLimit), inner_(std::make_unique<boost::recursive_timed_mutex>()) {}

RecursiveMutex::~RecursiveMutex() = default;

std::uint32_t RecursiveMutex::Lock() {
  if (ownership_.Reenter()) return 0;
  inner_->lock();
  ownership_.Take();
  return 0;
}

bool RecursiveMutex::TimedLock() {
  return TimedLock(timedLockLimit_);
}

bool RecursiveMutex::TimedLock(std::chrono::milliseconds limit) {
  if (ownership_.Reenter()) return true;
  // try_lock_for measures the limit on the steady clock.
  if (!inner_->try_lock_for(boost::chrono::milliseconds(limit.count()))) return false;
  ownership_.Take();
  return true;
}

bool RecursiveMutex::Unlock() {
  if (!ownership_.OwnedByCaller()) {
    errno = EPERM;
    return false;
  }
  if (ownership_.ReleaseLast()) inner_->unlock();
  return true;
}

}  // namespace qivmisc
