#pragma once
// The count of a Sender or Receiver. Its end is sticky: the release that takes the count from 1 marks it
// ended (0x80000000), and no later release can end it a second time.
#include <atomic>
#include <cstdint>

class StickyCount {
 public:
  void Increment() { value_.fetch_add(1, std::memory_order_relaxed); }
  // Lowers the count; true only for the one release that found it at 1, which must destroy the owner.
  bool Release();
  std::int32_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> value_{1};
};
