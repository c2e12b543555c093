// The frame allocators beside malloc for blocks of frame sizes, in the same run: a compressed picture
// (64 KiB), a planar 4:2:0 VGA picture (460,800 bytes) and a 4:2:2 full-HD picture (4,147,200 bytes).
// "AllocFree" takes and gives back one block; "AllocFillFree" also writes every byte, as a frame does
// when its data arrives, so first-touch costs of fresh pages show.
//
// With "UseNuma" on, a frame asks for its allocator at its allocation and at its release, and the NUMA
// allocator asks for the calling processor's node. "NumaSettingOn" and "NumaAllocator" do that as the
// library does now (the node list read once per process); their "ReadingNodeList" twins add what each of
// those calls cost before: reading the system's node list and looking for the processor's node link.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

// The allocator the setting on selects, chosen once as SelectAllocator does.
Quilm::IAllocator* SelectedWithSettingOn() {
  static Quilm::IAllocator* const selected = Quilm::SelectAllocatorFor(true);
  return selected;
}

struct NumaSettingOn {
  static void* Alloc(std::uint32_t size) { return SelectedWithSettingOn()->Alloc(size); }
  static void Free(void* block) { SelectedWithSettingOn()->Free(block); }
};

// What one node query cost when the node list was read at every call: the list, then the processor's
// node link for each node up to the highest.
unsigned ReadNodeListAsBefore() {
  std::ifstream file("/sys/devices/system/node/online");
  std::string list;
  std::getline(file, list);
  const std::size_t lastStart = list.find_last_of(",-");
  const unsigned highest =
      list.empty() ? 0u
                   : static_cast<unsigned>(
                         std::stoul(list.substr(lastStart == std::string::npos ? 0 : lastStart + 1)));
  benchmark::DoNotOptimize(highest);
  return highest;
}

void FindProcessorNodeAsBefore() {
  const unsigned highest = ReadNodeListAsBefore();
  const int cpu = ::sched_getcpu();
  for (unsigned candidate = 0; candidate <= highest; ++candidate) {
    const std::string link =
        "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/node" + std::to_string(candidate);
    if (::access(link.c_str(), F_OK) == 0) break;
  }
}

// Before, each call chose again, reading the node list.
struct NumaSettingOnReadingNodeList {
  static void* Alloc(std::uint32_t size) {
    ReadNodeListAsBefore();
    return Quilm::SelectAllocatorFor(true)->Alloc(size);
  }
  static void Free(void* block) {
    ReadNodeListAsBefore();
    Quilm::SelectAllocatorFor(true)->Free(block);
  }
};

struct NumaReadingNodeList {
  static void* Alloc(std::uint32_t size) {
    ReadNodeListAsBefore();  // the allocator's choice
    FindProcessorNodeAsBefore();
    return Numa::Alloc(size);
  }
  static void Free(void* block) {
    ReadNodeListAsBefore();
    Numa::Free(block);
  }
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
BENCHMARK_TEMPLATE(BM_AllocFree, NumaSettingOn)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFree, NumaSettingOnReadingNodeList)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFree, NumaReadingNodeList)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFillFree, Malloc)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFillFree, Selected)->Apply(FrameSizes);
BENCHMARK_TEMPLATE(BM_AllocFillFree, Numa)->Apply(FrameSizes);

}  // namespace
