#pragma once
// The plain heap allocator of the media frames: every block has 16 bytes of slack beyond the size asked.
// One instance per process, never destroyed.
#include <cstdint>

#include "runtime/IAllocator.h"

namespace Quilm {

class SimpleAllocator final : public IAllocator {
 public:
  static constexpr std::uint32_t kSlack = 16;

  static SimpleAllocator& Instance();

  // Null for 0, for a size whose slack would not fit in 32 bits, and when the heap has no room. Silent.
  void* Alloc(std::uint32_t size) override;
  void Free(void* block) override;

 private:
  SimpleAllocator() = default;
};

}  // namespace Quilm
