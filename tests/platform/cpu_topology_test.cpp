// The machine's processors and nodes, thread placement, and node memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include <platform/cpu_topology.h>
#include <platform/node_memory.h>
#include <platform/process_info.h>

namespace {

// LowestProcessorsMask sets the lowest `count` bits. A count of 0 gives an empty mask. Any count
// of 64 or more gives all 64 bits rather than shifting past the word, so 200 gives the same mask
// as 64.
TEST(CpuTopology, MaskOfTheLowestProcessors) {
  struct Case {
    unsigned count;
    std::uint64_t mask;
  } cases[] = {{0, 0}, {1, 0x1}, {8, 0xFF}, {63, 0x7FFFFFFFFFFFFFFF}, {64, ~0ull}, {200, ~0ull}};
  for (const Case& c : cases) EXPECT_EQ(platform::LowestProcessorsMask(c.count), c.mask) << c.count;
}

// The current processor's NUMA node is compared with the highest node number only when that number
// can be read; otherwise only the node lookup itself must succeed.
TEST(CpuTopology, ThisMachineIsReadConsistently) {
  const unsigned processors = platform::GetLogicalProcessorCount();
  EXPECT_GE(processors, 1u);
  unsigned processor = 0;
  ASSERT_TRUE(platform::GetCurrentProcessorIndex(processor));
  EXPECT_LT(processor, 1024u);
  unsigned node = 99;
  ASSERT_TRUE(platform::GetNumaProcessorNode(processor, node));
  unsigned highest = 0;
  if (platform::GetNumaHighestNodeNumber(highest)) {
    EXPECT_LE(node, highest);
  }
}

// The id comes from a thread that has already been joined, so it names no live thread. Setting its
// affinity must fail with ESRCH, while the calling thread accepts a mask covering every logical
// processor.
TEST(CpuTopology, AffinityOfAThreadThatEndedFails) {
  std::uint32_t ended = 0;
  std::thread([&] { ended = platform::GetCurrentThreadId(); }).join();
  EXPECT_FALSE(platform::SetThreadAffinityMask(ended, 0x1));
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(platform::SetThreadAffinityMask(
      platform::GetCurrentThreadId(), platform::LowestProcessorsMask(platform::GetLogicalProcessorCount())));
}

// A zero size is refused with a null result and EINVAL. A 10000-byte request must come back as
// whole zeroed pages: with 4096-byte pages that is three pages, 12288 bytes, all of which must be
// writable. Releasing goes by the block's address, and a second release or an address that
// AllocateNodeMemory never returned is refused.
TEST(NodeMemory, BlocksAreZeroedWholePagesReleasedByAddress) {
  errno = 0;
  EXPECT_EQ(platform::AllocateNodeMemory(0, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  auto* block = static_cast<std::uint8_t*>(platform::AllocateNodeMemory(10000, 0));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 12288; ++i) ASSERT_EQ(block[i], 0) << i;  // three whole pages
  std::memset(block, 1, 12288);
  EXPECT_TRUE(platform::FreeNodeMemory(block));
  EXPECT_FALSE(platform::FreeNodeMemory(block));  // already released
  EXPECT_EQ(errno, EINVAL);
  int notOurs = 0;
  EXPECT_FALSE(platform::FreeNodeMemory(&notOurs));
  // A node the machine lacks is only a preference.
  void* elsewhere = platform::AllocateNodeMemory(100, 63);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_TRUE(platform::FreeNodeMemory(elsewhere));
}

}  // namespace
