#pragma once
// The memory source of the media frames' data. A block must be given back to the allocator that gave it.
#include <cstdint>

namespace Quilm {

class IAllocator {
 public:
  // `size` bytes; null for 0 and on failure.
  virtual void* Alloc(std::uint32_t size) = 0;
  // Gives a block back; null does nothing.
  virtual void Free(void* block) = 0;

 protected:
  ~IAllocator() = default;  // allocators are never destroyed through this interface
};

}  // namespace Quilm
