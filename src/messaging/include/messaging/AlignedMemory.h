#pragma once
// An aligned allocation pair of the media library: blocks aligned to 16 bytes with 16 bytes of slack.
#include <cstdint>

namespace Quilm {

// `size` + 16 bytes aligned to 16; null for 0 and on failure.
void* AlignedAlloc(std::uint32_t size);
// Releases a block of AlignedAlloc; null is accepted.
void AlignedFree(void* block);

}  // namespace Quilm
