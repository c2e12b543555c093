/*
 * Process-wide allocator over malloc: Alloc adds kSlack bytes to each request and refuses a zero
 * size or any size whose sum with kSlack would pass the 32-bit limit, and Free hands blocks back.
 */
#include "runtime/SimpleAllocator.h"

#include <cstdlib>
#include <limits>

namespace Quilm {

SimpleAllocator& SimpleAllocator::Instance() {
  static SimpleAllocator* instance = new SimpleAllocator;  // used until the process ends
  return *instance;
}

void* SimpleAllocator::Alloc(std::uint32_t size) {
  if (size == 0 || size > std::numeric_limits<std::uint32_t>::max() - kSlack) return nullptr;
  return std::malloc(static_cast<std::size_t>(size) + kSlack);
}

void SimpleAllocator::Free(void* block) {
  std::free(block);
}

}  // namespace Quilm
