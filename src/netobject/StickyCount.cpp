/*
 * Release lowers the count until it would reach 0 and then stores kEnded, so a stale or extra
 * release can never end the owner twice.
 */
#include "messaging/StickyCount.h"

#include <limits>

namespace {

constexpr std::int32_t kEnded = std::numeric_limits<std::int32_t>::min();  // 0x80000000

}  // namespace

bool StickyCount::Release() {
  std::int32_t current = value_.load(std::memory_order_relaxed);
  for (;;) {
    // Example: 2 becomes 1 (false); 1 becomes kEnded (true); a later release finds kEnded, not
    // above 1, so it stores kEnded again and answers false.
    const std::int32_t next = current > 1 ? current - 1 : kEnded;
    if (value_.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return current == 1;
    }
  }
}
