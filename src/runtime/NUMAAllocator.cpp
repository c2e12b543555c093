/*
 * Allocates memory on the NUMA node of the processor the calling thread is running on, through a
 * set of platform calls that can be replaced. Alloc asks for the current processor, maps it to its
 * node and allocates there; Free hands the block back. SetCalls swaps the set under a mutex. Each
 * Alloc or Free first takes a shared copy, so a swap made during a call does not remove the calls
 * it is using.
 */
#include "runtime/NUMAAllocator.h"

#include <cerrno>

#include <platform/cpu_topology.h>
#include <platform/last_error.h>
#include <platform/node_memory.h>

#include "runtime/Debug.h"

namespace Quilm {

NumaMemoryCalls SystemNumaMemoryCalls() {
  return NumaMemoryCalls{&platform::GetCurrentProcessorIndex, &platform::GetNumaProcessorNode,
                         &platform::AllocateNodeMemory, &platform::FreeNodeMemory};
}

NUMAAllocator::NUMAAllocator() : calls_(std::make_shared<const NumaMemoryCalls>(SystemNumaMemoryCalls())) {}

NUMAAllocator& NUMAAllocator::Instance() {
  // Never deleted, so the allocator stays usable by code that runs during static destruction.
  static NUMAAllocator* instance = new NUMAAllocator;  // used until the process ends
  return *instance;
}

void NUMAAllocator::SetCalls(NumaMemoryCalls calls) {
  // Built before the lock is taken, so the lock covers only the pointer swap.
  auto replacement = std::make_shared<const NumaMemoryCalls>(std::move(calls));
  std::lock_guard<std::mutex> guard(lock_);
  calls_ = std::move(replacement);
}

std::shared_ptr<const NumaMemoryCalls> NUMAAllocator::Calls() {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

void* NUMAAllocator::Alloc(std::uint32_t size) {
  // A zero size returns null without asking the platform and without logging.
  if (size == 0) return nullptr;
  const auto calls = Calls();
  void* block = nullptr;
  unsigned processor = 0;
  unsigned node = 0;
  int error = 0;  // taken right after the failing call: logging may change errno
  if (!calls->idealProcessor(processor)) {
    error = platform::GetLastError();
    QIV_DEBUG_LOCATION(
        "[PROCESS][NUMA] failed to get thread ideal processor for NUMA memory spanning, error code: %d",
        error);
  } else if (!calls->processorNode(processor, node)) {
    error = platform::GetLastError();
    QIV_DEBUG_LOCATION("[PROCESS][NUMA] failed to get NUMA processor node, error code: %d", error);
  } else {
    block = calls->allocate(size, node);
    error = platform::GetLastError();
  }
  // One log line covers every failing step, with the error number taken at the step that failed.
  if (block == nullptr) {
    QIV_DEBUG_LOCATION("[NUMA][ALLOCATOR] Fatal error, VirtualAllocExNuma(%d) bytes, error code: %d.",
                       static_cast<int>(size), error);
  }
  return block;
}

void NUMAAllocator::Free(void* block) {
  if (block == nullptr) return;
  if (!Calls()->release(block)) {
    const int error = platform::GetLastError();
    QIV_DEBUG_LOCATION("[NUMA][ALLOCATOR] Fatal error, VirtualFreeEx(0x%08X), error code: %d.",
                       static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)), error);
  }
}

}  // namespace Quilm
