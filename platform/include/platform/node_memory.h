#pragma once
// Memory in whole, zeroed pages placed on one NUMA node where the system allows it. A block is released
// by its address alone.
#include <cstddef>

namespace platform {

// `size` bytes (rounded up to whole pages) preferring `node`; null (errno set) on failure or for size 0.
void* AllocateNodeMemory(std::size_t size, unsigned node);
// Releases a block AllocateNodeMemory gave; false with errno EINVAL for any other address.
bool FreeNodeMemory(void* address);

}  // namespace platform
