/*
 * Millisecond tick counter: an installed TickSource answers when one is set, and otherwise the
 * steady clock's milliseconds since its epoch; SetTickSource(nullptr) goes back to the steady
 * clock.
 */
#include "runtime/TickClock.h"

#include <atomic>
#include <chrono>

namespace QivTime {
namespace {

std::atomic<TickSource> g_source{nullptr};

}  // namespace

std::uint64_t TickMilliseconds() {
  if (const TickSource source = g_source.load(std::memory_order_acquire)) return source();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSource(TickSource source) {
  g_source.store(source, std::memory_order_release);
}

}  // namespace QivTime
