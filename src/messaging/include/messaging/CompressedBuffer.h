#pragma once
// A compressed picture: a block of data (none for size 0) and one value.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class CompressedBuffer : public DataValueBuffer<ICompressedBuffer> {
 public:
  // Null when the allocator gives no memory for a non-zero size.
  static CompressedBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                  std::uint64_t time, std::uint32_t value);

  Tarvik2::IContract* Lookup(const char* name) override;

 protected:
  CompressedBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time, std::uint32_t value)
      : DataValueBuffer(allocator, kCompressedBufferType, formatName, time, value) {}
  ~CompressedBuffer() override = default;
};

}  // namespace Quilm
