/*
 * Implements the shared-memory event. Create or Open obtains a SharedSegment whose payload is
 * State. Set, Reset and TryTake change its signalled word with atomic operations. Wait sleeps on
 * that word with a futex in bounded slices so that a Close is noticed. Every access goes through
 * atomic_ref on the mapped words, since other processes touch the same memory.
 */
#include "event_object.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>

namespace platform::detail {

// Lives in the segment's payload; both words hold 0 or 1.
struct EventObject::State {
  std::uint32_t signalled;
  std::uint32_t manualReset;
};

namespace {

std::atomic_ref<std::uint32_t> Word(std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(word);
}

timespec MonotonicAfter(std::uint32_t milliseconds) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Only the sub-second part goes into nanoseconds, then carries. With now.tv_nsec 900000000 and
  // 1500 ms it is 1400000000, so tv_sec grows by 1 + 1 and tv_nsec becomes 400000000.
  long long nanoseconds = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + milliseconds / 1000 + static_cast<time_t>(nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return deadline;
}

// Sleeps while the word holds `expected`, until woken or the absolute monotonic `deadline` (none: forever).
// false when the deadline passed.
bool FutexWait(std::uint32_t& word, std::uint32_t expected, const timespec* deadline) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC timeout. If the word no longer holds
  // `expected`, the call returns at once with EAGAIN, which counts as woken.
  const long result =
      ::syscall(SYS_futex, &word, FUTEX_WAIT_BITSET, expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
  return result == 0 || errno != ETIMEDOUT;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void FutexWakeAll(std::uint32_t& word) {
  ::syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

std::unique_ptr<EventObject> EventObject::Create(const std::string& name, bool manualReset, bool initialState,
                                                 bool& existed) {
  // Fills a fresh payload with the requested reset mode and initial state; it is handed to the
  // segment, which runs it.
  const auto initialize = [&](void* payload) {
    auto* state = static_cast<State*>(payload);
    state->signalled = initialState ? 1 : 0;
    state->manualReset = manualReset ? 1 : 0;
  };
  existed = false;
  std::unique_ptr<SharedSegment> segment =
      name.empty() ? SharedSegment::Anonymous(ObjectKind::kEvent, sizeof(State), initialize)
                   : SharedSegment::Open(name, ObjectKind::kEvent, sizeof(State),
                                         SharedSegment::Mode::kCreateOrOpen, existed, initialize);
  if (!segment) return nullptr;
  return std::unique_ptr<EventObject>(new EventObject(std::move(segment)));
}

std::unique_ptr<EventObject> EventObject::Open(const std::string& name) {
  bool existed = false;
  std::unique_ptr<SharedSegment> segment = SharedSegment::Open(name, ObjectKind::kEvent, sizeof(State),
                                                               SharedSegment::Mode::kOpenOnly, existed, {});
  if (!segment) return nullptr;
  return std::unique_ptr<EventObject>(new EventObject(std::move(segment)));
}

EventObject::State& EventObject::state() const {
  return *static_cast<State*>(Segment().Payload());
}

void EventObject::Set() {
  // Stored before the wake, so a woken waiter's TryTake sees 1.
  Word(state().signalled).store(1);
  FutexWakeAll(state().signalled);
}

void EventObject::Reset() {
  // No wake is needed: waiters sleep only while the word is 0, which this makes true.
  Word(state().signalled).store(0);
}

bool EventObject::Peek() const {
  return Word(state().signalled).load() != 0;
}

bool EventObject::TryTake() {
  // Manual-reset events are not consumed, so every waiter sees them signalled.
  if (state().manualReset != 0) return Peek();
  std::uint32_t expected = 1;
  // Exchanging 1 for 0 lets only one of competing waiters, in any process, take an auto-reset
  // event.
  return Word(state().signalled).compare_exchange_strong(expected, 0);
}

void EventObject::WakeWaiters() {
  FutexWakeAll(state().signalled);
}

std::uint32_t EventObject::Wait(std::uint32_t milliseconds) {
  // A Close between the check below and the sleep would not be seen by the futex, so each sleep is bounded.
  constexpr std::uint32_t kCloseCheckMs = 200;
  const timespec deadline = MonotonicAfter(milliseconds);
  for (;;) {
    if (IsClosed()) {
      errno = EBADF;
      return WAIT_FAILED;
    }
    if (TryTake()) return WAIT_OBJECT_0;
    const timespec slice = MonotonicAfter(kCloseCheckMs);
    // Wait(500) sleeps two 200 ms slices. The third slice would end past the deadline, so it
    // sleeps to the deadline instead. INFINITE never has a last slice.
    const bool lastSlice = milliseconds != INFINITE && !Before(slice, deadline);
    if (!FutexWait(state().signalled, 0, lastSlice ? &deadline : &slice) && lastSlice) {
      // One more TryTake after the deadline catches a Set that came as the sleep timed out.
      // Wait(0) reaches here after one futex call with a deadline already past.
      return TryTake() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
  }
}

}  // namespace platform::detail
