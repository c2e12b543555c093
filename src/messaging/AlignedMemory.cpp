#include "messaging/AlignedMemory.h"

#include <cstdlib>

namespace Quilm {

void* AlignedAlloc(std::uint32_t size) {
  if (size == 0) return nullptr;
  constexpr std::size_t kAlignment = 16;
  // aligned_alloc wants a multiple of the alignment.
  const std::size_t total =
      (static_cast<std::size_t>(size) + kAlignment + kAlignment - 1) / kAlignment * kAlignment;
  return std::aligned_alloc(kAlignment, total);
}

void AlignedFree(void* block) {
  std::free(block);
}

}  // namespace Quilm
