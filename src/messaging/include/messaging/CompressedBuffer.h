#pragma once
// A compressed picture: a block of data (none for size 0) and one value.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class CompressedBuffer : public MultimediaBufferBase<ICompressedBuffer> {
 public:
  // Null when the allocator gives no memory for a non-zero size.
  static CompressedBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                  std::uint64_t time, std::uint32_t value);

  Tarvik2::IContract* Lookup(const char* name) override;
  std::uint8_t* GetData() override { return block(); }
  std::uint32_t GetDataSize() const override { return blockSize(); }
  std::uint32_t GetValue() const override { return value_; }

 protected:
  CompressedBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time, std::uint32_t value)
      : MultimediaBufferBase(allocator, kCompressedBufferType, formatName, time), value_(value) {}
  ~CompressedBuffer() override = default;

 private:
  const std::uint32_t value_;
};

}  // namespace Quilm
