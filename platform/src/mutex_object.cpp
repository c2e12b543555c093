#include "mutex_object.h"

#include <platform/process_info.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

namespace platform::detail {

// The shared part: the system mutex, plus its owner and recursion count kept beside it, so that a release by
// a thread that does not own the mutex is refused before it reaches the system mutex.
struct MutexObject::State {
  pthread_mutex_t mutex;
  std::uint32_t owner;  // kernel thread id, 0 when free; read by non-owners, so accessed atomically
  std::uint32_t count;  // changed by the owner only
};

namespace {

std::atomic_ref<std::uint32_t> Owner(std::uint32_t& owner) {
  return std::atomic_ref<std::uint32_t>(owner);
}

void InitializeMutex(void* payload) {
  pthread_mutexattr_t attributes;
  ::pthread_mutexattr_init(&attributes);
  ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  ::pthread_mutex_init(&static_cast<MutexObject::State*>(payload)->mutex, &attributes);
  ::pthread_mutexattr_destroy(&attributes);
}

std::unique_ptr<SharedSegment> SegmentFor(const std::string& name, SharedSegment::Mode mode, bool& existed) {
  existed = false;
  if (name.empty())
    return SharedSegment::Anonymous(ObjectKind::kMutex, sizeof(MutexObject::State), InitializeMutex);
  return SharedSegment::Open(name, ObjectKind::kMutex, sizeof(MutexObject::State), mode, existed,
                             InitializeMutex);
}

timespec RealtimeAfter(std::chrono::nanoseconds wait) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long nanoseconds = now.tv_nsec + wait.count() % 1000000000;
  return timespec{now.tv_sec + static_cast<time_t>(wait.count() / 1000000000 + nanoseconds / 1000000000),
                  static_cast<long>(nanoseconds % 1000000000)};
}

}  // namespace

std::unique_ptr<MutexObject> MutexObject::Create(const std::string& name, bool initialOwner, bool& existed) {
  std::unique_ptr<SharedSegment> segment = SegmentFor(name, SharedSegment::Mode::kCreateOrOpen, existed);
  if (!segment) return nullptr;
  std::unique_ptr<MutexObject> mutex(new MutexObject(std::move(segment)));
  if (initialOwner && !existed) mutex->Wait(0);
  return mutex;
}

std::unique_ptr<MutexObject> MutexObject::Open(const std::string& name) {
  bool existed = false;
  std::unique_ptr<SharedSegment> segment = SegmentFor(name, SharedSegment::Mode::kOpenOnly, existed);
  if (!segment) return nullptr;
  return std::unique_ptr<MutexObject>(new MutexObject(std::move(segment)));
}

MutexObject::~MutexObject() {
  if (holds_.load() > 0) KeepSegmentForever();
}

MutexObject::State& MutexObject::state() const {
  return *static_cast<State*>(Segment().Payload());
}

std::uint32_t MutexObject::TryOnce(int result) {
  State& shared = state();
  switch (result) {
    case 0:
      ++holds_;
      Owner(shared.owner).store(GetCurrentThreadId());
      ++shared.count;
      return WAIT_OBJECT_0;
    case EOWNERDEAD:
      // The owner ended while holding it: this thread owns it now, once, and makes it usable again.
      ::pthread_mutex_consistent(&shared.mutex);
      ++holds_;
      Owner(shared.owner).store(GetCurrentThreadId());
      shared.count = 1;
      return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    default:
      errno = result;
      return WAIT_FAILED;
  }
}

std::uint32_t MutexObject::Wait(std::uint32_t milliseconds) {
  // The wait runs in short slices so that a Close of this handle ends it, and so that a system clock that
  // jumps changes one slice only: the whole wait is measured on the steady clock.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  pthread_mutex_t* mutex = &state().mutex;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (IsClosed()) {
      errno = EBADF;
      return WAIT_FAILED;
    }
    std::uint32_t result = TryOnce(::pthread_mutex_trylock(mutex));
    if (result != WAIT_TIMEOUT) return result;
    auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(kSlice);
    if (milliseconds != INFINITE) {
      const auto remaining = deadline - std::chrono::steady_clock::now();
      if (remaining <= std::chrono::steady_clock::duration::zero()) return WAIT_TIMEOUT;
      slice = std::min(slice, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining));
    }
    const timespec until = RealtimeAfter(slice);
    result = TryOnce(::pthread_mutex_timedlock(mutex, &until));
    if (result != WAIT_TIMEOUT) return result;
  }
}

bool MutexObject::Release() {
  State& shared = state();
  if (Owner(shared.owner).load() != GetCurrentThreadId()) {
    errno = EPERM;
    return false;
  }
  if (--shared.count == 0) Owner(shared.owner).store(0);
  const int result = ::pthread_mutex_unlock(&shared.mutex);
  if (result != 0) {
    errno = result;
    return false;
  }
  --holds_;
  return true;
}

}  // namespace platform::detail
