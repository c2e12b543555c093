#pragma once
// A planar picture: up to three planes in one block (with 4096 bytes to spare after them), three values,
// width and height.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class PlanarBuffer : public MultimediaBufferBase<IPlanarBuffer> {
 public:
  static constexpr std::uint32_t kSpareBytes = 4096;

  // Plane 0 starts the block; plane 1 follows it when its size is not 0; plane 2 follows the two when its
  // own size is not 0 (also when plane 1 is empty). Null when the allocator gives no memory or the block
  // size does not fit in 32 bits.
  static PlanarBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t planeSize0,
                              std::uint32_t planeSize1, std::uint32_t planeSize2, std::uint32_t value1,
                              std::uint32_t value2, std::uint32_t value3, std::uint64_t time,
                              std::int32_t width, std::int32_t height);

  Tarvik2::IContract* Lookup(const char* name) override;
  std::uint8_t* GetPlane0() override { return planes_[0]; }
  std::uint8_t* GetPlane1() override { return planes_[1]; }
  std::uint8_t* GetPlane2() override { return planes_[2]; }
  std::uint32_t GetPlaneSize0() const override { return sizes_[0]; }
  std::uint32_t GetPlaneSize1() const override { return sizes_[1]; }
  std::uint32_t GetPlaneSize2() const override { return sizes_[2]; }
  std::uint32_t GetValue1() const override { return value1_; }
  std::uint32_t GetValue2() const override { return value2_; }
  std::uint32_t GetValue3() const override { return value3_; }
  std::int32_t GetWidth() const override { return width_; }
  std::int32_t GetHeight() const override { return height_; }

 protected:
  PlanarBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time, std::uint32_t value1,
               std::uint32_t value2, std::uint32_t value3, std::int32_t width, std::int32_t height)
      : MultimediaBufferBase(allocator, kPlanarBufferType, formatName, time),
        value1_(value1),
        value2_(value2),
        value3_(value3),
        width_(width),
        height_(height) {}
  ~PlanarBuffer() override = default;

 private:
  std::uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
  std::uint32_t sizes_[3] = {0, 0, 0};
  const std::uint32_t value1_;
  const std::uint32_t value2_;
  const std::uint32_t value3_;
  const std::int32_t width_;
  const std::int32_t height_;
};

}  // namespace Quilm
