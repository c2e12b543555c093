#pragma once
// An allocator for tests: counts the blocks it has given and not yet taken back, and can be told to refuse.
#include <atomic>
#include <cstdlib>

#include "runtime/IAllocator.h"

namespace relio::test {

class CountingAllocator : public Quilm::IAllocator {
 public:
  void* Alloc(std::uint32_t size) override {
    if (size == 0 || refuse) return nullptr;
    live_.fetch_add(1);
    return std::malloc(size);
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    live_.fetch_sub(1);
    std::free(block);
  }
  int Live() const { return live_.load(); }

  bool refuse = false;

 private:
  std::atomic<int> live_{0};
};

}  // namespace relio::test
