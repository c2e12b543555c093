// The frame allocators beside malloc for blocks of frame sizes, in the same run: a compressed picture
// (64 KiB), a planar 4:2:0 VGA picture (460,800 bytes) and a 4:2:2 full-HD picture (4,147,200 bytes).
// "AllocFree" takes and gives back one block; "AllocFillFree" also writes every byte, as a frame does
// when its data arrives, so first-touch costs of fresh pages show.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "runtime/NUMAAllocator.h"
#include "runtime/SelectAllocator.h"
#include "runtime/SimpleAllocator.h"

namespace {

struct Malloc {
  static void* Alloc(std::uint32_t size) { return std::malloc(size); }
  static void Free(void* block) { std::free(block); }
};

struct Selected {
  static void* Alloc(std::uint32_t size) { return Quilm::SelectAllocator()->Alloc(size); }
  static void Free(void* block) { Quilm::SelectAllocator()->Free(block); }
};

struct Simple {
  static void* Alloc(std::uint32_t size) { return Quilm::SimpleAllocator::Instance().Alloc(size); }
  static void Free(void* block) { Quilm::SimpleAllocator::Instance().Free(block); }
};

struct Numa {
  static void* Alloc(std::uint32_t size) { return Quilm::NUMAAllocator::Instance().Alloc(size); }
  static void Free(void* block) { Quilm::NUMAAllocator::Instance().Free(block); }
};

template <typename Allocator>
void BM_AllocFree(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    void* block = Allocator::Alloc(size);
    benchmark::DoNotOptimize(block);
    Allocator::Free(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

template <typename Allocator>
void BM_AllocFillFree(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    void* block = Allocator::Alloc(size);
    std::memset(block, 0x5A, size);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    Allocator::Free(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

void FrameSizes(benchmark::internal::Benchmark* benchmark) {
  for (std::int64_t size : {65536, 460800, 4147200}) benchmark->Arg(size);
}

BENCHMARK_TEMPLATE(BM_AllocFree, Malloc)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFree, Selected)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFree, Simple)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFree, Numa)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFillFree, Malloc)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFillFree, Selected)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFillFree, Numa)->Apply(FrameSizes);

}  // namespace
