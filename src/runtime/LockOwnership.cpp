#include "runtime/LockOwnership.h"

#include <algorithm>

namespace qivmisc {

std::uint64_t CurrentThreadToken() {
  // 64 bits do not run out: a token is never given twice.
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t token = next.fetch_add(1, std::memory_order_relaxed);
  return token;
}

// The wait runs in short slices of absolute system-clock time, so a clock that jumps stretches or shortens
// one slice only.
bool LockWithin(std::timed_mutex& mutex, std::chrono::milliseconds limit) {
  constexpr auto kSlice = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (mutex.try_lock()) return true;
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) return false;
    const auto slice = std::min<std::chrono::steady_clock::duration>(remaining, kSlice);
    if (mutex.try_lock_until(std::chrono::system_clock::now() + slice)) return true;
  }
}

}  // namespace qivmisc
