#pragma once
// The machine's processors and NUMA nodes as the system sees them, and thread placement on them.
#include <cstdint>

namespace platform {

// Logical processors online; at least 1.
unsigned GetLogicalProcessorCount();
// The highest NUMA node number online; false (errno set) when the node list cannot be read. The list is
// read once per process.
bool GetNumaHighestNodeNumber(unsigned& highest);
// The processor the calling thread runs on; false (errno set) when it is unknown.
bool GetCurrentProcessorIndex(unsigned& processor);
// The NUMA node that holds `processor` (looked up once per processor); false (errno ENOENT) when no node
// lists it.
bool GetNumaProcessorNode(unsigned processor, unsigned& node);
// Restricts a thread of this process (kernel id) to the processors of `mask` (bit n = processor n);
// false with errno set on failure, also for a thread that has ended.
bool SetThreadAffinityMask(std::uint32_t threadId, std::uint64_t mask);
// The mask of the lowest `count` processors: all 64 bits from 64 on.
constexpr std::uint64_t LowestProcessorsMask(unsigned count) {
  return count >= 64 ? ~0ull : (1ull << count) - 1;
}

}  // namespace platform
