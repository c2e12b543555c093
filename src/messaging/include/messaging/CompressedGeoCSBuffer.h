#pragma once
// A compressed picture with three geometry and colour-space values besides the compressed buffer's.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class CompressedGeoCSBuffer : public DataValueBuffer<ICompressedGeometryColorSpaceBuffer> {
 public:
  // Null when the allocator gives no memory for a non-zero size.
  static CompressedGeoCSBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                       std::uint64_t time, std::uint32_t value, std::uint32_t extra1,
                                       std::uint32_t extra2, std::uint32_t extra3);

  Tarvik2::IContract* Lookup(const char* name) override;
  std::uint32_t GetExtraValue1() const override { return extra1_; }
  std::uint32_t GetExtraValue2() const override { return extra2_; }
  std::uint32_t GetExtraValue3() const override { return extra3_; }

 protected:
  CompressedGeoCSBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time,
                        std::uint32_t value, std::uint32_t extra1, std::uint32_t extra2, std::uint32_t extra3)
      : DataValueBuffer(allocator, kCompressedBufferType, formatName, time, value),
        extra1_(extra1),
        extra2_(extra2),
        extra3_(extra3) {}
  ~CompressedGeoCSBuffer() override = default;

 private:
  const std::uint32_t extra1_;
  const std::uint32_t extra2_;
  const std::uint32_t extra3_;
};

}  // namespace Quilm
