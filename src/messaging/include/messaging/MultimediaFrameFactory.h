#pragma once
// The factory of the media buffers. Every buffer it creates takes its memory from the factory's allocator
// and gives it back there when released; the allocator can be replaced (buffers keep the one they began
// with).
#include <cstdint>

#include "messaging/MultimediaInterfaces.h"
#include "runtime/IAllocator.h"

namespace Quilm {

class MultimediaFrameFactory : public IMultimediaFrameFactory {
 public:
  // The process's frame allocator (SelectAllocator) unless one is given.
  explicit MultimediaFrameFactory(IAllocator* allocator = nullptr);

  Tarvik2::IContract* Lookup(const char* name) override;
  IAudioBuffer* CreateAudioBuffer(const char* formatName, std::uint32_t size, std::uint64_t time,
                                  std::uint32_t value) override;
  IPlanarBuffer* CreatePlanarBuffer(const char* formatName, std::uint32_t planeSize0,
                                    std::uint32_t planeSize1, std::uint32_t planeSize2, std::uint32_t value1,
                                    std::uint32_t value2, std::uint32_t value3, std::uint64_t time,
                                    std::int32_t width, std::int32_t height) override;
  ICompositeBuffer* CreateCompositeBuffer(const char* formatName, std::uint32_t size, std::uint32_t value1,
                                          std::uint64_t time, std::uint32_t value2,
                                          std::uint32_t value3) override;
  ICompressedBuffer* CreateCompressedBuffer(const char* formatName, std::uint32_t size, std::uint64_t time,
                                            std::uint32_t value) override;
  ~MultimediaFrameFactory() override = default;
  ICompressedGeometryColorSpaceBuffer* CreateCompressedGeoCSBuffer(const char* formatName, std::uint32_t size,
                                                                   std::uint64_t time, std::uint32_t value,
                                                                   std::uint32_t extra1, std::uint32_t extra2,
                                                                   std::uint32_t extra3) override;

  IAllocator* GetAllocator() const { return allocator_; }
  void SetAllocator(IAllocator* allocator);

 private:
  IAllocator* allocator_;
};

}  // namespace Quilm
