#pragma once
// Composite data: one block of the size asked and three values.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class CompositeBuffer : public MultimediaBufferBase<ICompositeBuffer> {
 public:
  // Null when the allocator gives no memory (also for size 0, which it refuses).
  static CompositeBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                 std::uint32_t value1, std::uint64_t time, std::uint32_t value2,
                                 std::uint32_t value3);

  Tarvik2::IContract* Lookup(const char* name) override;
  std::uint8_t* GetData() override { return block(); }
  std::uint32_t GetDataSize() const override { return blockSize(); }
  std::uint32_t GetValue1() const override { return value1_; }
  std::uint32_t GetValue2() const override { return value2_; }
  std::uint32_t GetValue3() const override { return value3_; }

 protected:
  CompositeBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time, std::uint32_t value1,
                  std::uint32_t value2, std::uint32_t value3)
      : MultimediaBufferBase(allocator, kCompositeBufferType, formatName, time),
        value1_(value1),
        value2_(value2),
        value3_(value3) {}
  ~CompositeBuffer() override = default;

 private:
  const std::uint32_t value1_;
  const std::uint32_t value2_;
  const std::uint32_t value3_;
};

}  // namespace Quilm
