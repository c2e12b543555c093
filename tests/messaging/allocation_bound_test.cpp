// Peer sizes never turn into allocations ahead of the data: this test binary replaces the global allocator
// to record the largest single request while streams announce huge strings, blocks and counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "stream_support.h"

namespace {

std::atomic<std::size_t> largestRequest{0};
std::atomic<std::size_t> requestedBytes{0};

void* Allocate(std::size_t size) {
  requestedBytes.fetch_add(size, std::memory_order_relaxed);
  std::size_t seen = largestRequest.load(std::memory_order_relaxed);
  while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

using namespace streamtest;

TEST(AllocationBound, AnnouncedSizesWithoutDataAllocateLittle) {
  const Bytes msg = Hex("FF FF 01 00 03 00 4D 73 67");
  const Bytes cases[] = {
      Concat({msg, Hex("FF FF FF F0 FF EF 00 41 42")}),                 // 15 MiB string, 2 bytes sent
      Concat({msg, Hex("FF FE FF FF FF FF FF FF 7F 00 41 00")}),        // 4 M wide units, 1 sent
      Concat({msg, Hex("07 7A 69 70 5F 6D 73 67 00 00 00 03 78 DA")}),  // 48 MiB compressed block
      Concat({msg, Hex("00 00 00 FF FF 00 00 0F 00 01 61 01 62")}),     // 983040 pairs, 1 sent
  };
  for (const Bytes& bytes : cases) {
    largestRequest = 0;
    EXPECT_EQ(DecodeFailure(bytes), platform::ArchiveError::endOfFile);
    EXPECT_LT(largestRequest.load(), std::size_t{256} << 10);
  }
}

// About 24 KiB that inflate to a 16 MiB text of four million parameters (two names taking turns, so that
// every pair is kept until the order is settled): refused as bad content before the parameters are built,
// which would take hundreds of megabytes.
TEST(AllocationBound, ACompressedBombOfParametersIsRefusedBeforeItsParametersAreBuilt) {
  std::string text = "A|1|ON|";
  while (text.size() + 8 <= (std::size_t{16} << 20)) text += "b<>,a<>,";
  const Bytes bomb = CompressedMsg(text);
  text = std::string();
  EXPECT_LT(bomb.size(), std::size_t{64} << 10);
  requestedBytes = 0;
  EXPECT_EQ(DecodeFailure(bomb), platform::ArchiveError::limitExceeded);
  // The inflated text itself (with its growth) is all it may cost.
  EXPECT_LT(requestedBytes.load(), std::size_t{64} << 20);
}

}  // namespace
