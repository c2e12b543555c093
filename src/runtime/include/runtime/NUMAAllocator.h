#pragma once
// The NUMA-aware allocator of the media frames: exactly the size asked, in whole zeroed pages on the node
// of the processor the calling thread runs on. One instance per process, never destroyed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/IAllocator.h"

namespace Quilm {

// What the allocator asks of the machine; replaceable for tests. Each failing call leaves errno set.
struct NumaMemoryCalls {
  std::function<bool(unsigned& processor)> idealProcessor;
  std::function<bool(unsigned processor, unsigned& node)> processorNode;
  std::function<void*(std::size_t size, unsigned node)> allocate;
  std::function<bool(void* block)> release;
};

NumaMemoryCalls SystemNumaMemoryCalls();

class NUMAAllocator final : public IAllocator {
 public:
  static NUMAAllocator& Instance();

  // Null for 0 and on failure, which is logged as an error.
  void* Alloc(std::uint32_t size) override;
  // A block the machine refuses to release is logged as an error.
  void Free(void* block) override;

  void SetCalls(NumaMemoryCalls calls);

 private:
  NUMAAllocator();
  std::shared_ptr<const NumaMemoryCalls> Calls();

  std::mutex lock_;
  std::shared_ptr<const NumaMemoryCalls> calls_;
};

}  // namespace Quilm
