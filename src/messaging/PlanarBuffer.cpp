#include "messaging/PlanarBuffer.h"

#include <limits>
#include <new>

#include "messaging/ContractName.h"

namespace Quilm {

PlanarBuffer* PlanarBuffer::Create(IAllocator& allocator, const char* formatName, std::uint32_t planeSize0,
                                   std::uint32_t planeSize1, std::uint32_t planeSize2, std::uint32_t value1,
                                   std::uint32_t value2, std::uint32_t value3, std::uint64_t time,
                                   std::int32_t width, std::int32_t height) {
  const std::uint64_t blockSize = std::uint64_t{planeSize0} + planeSize1 + planeSize2 + kSpareBytes;
  if (blockSize > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  auto* buffer = WithBlock(
      new (std::nothrow) PlanarBuffer(allocator, formatName, time, value1, value2, value3, width, height),
      static_cast<std::uint32_t>(blockSize));
  if (buffer == nullptr) return nullptr;
  buffer->sizes_[0] = planeSize0;
  buffer->sizes_[1] = planeSize1;
  buffer->sizes_[2] = planeSize2;
  buffer->planes_[0] = buffer->block();
  // Every plane asked for gets its place, right after the planes before it: an empty middle plane takes no
  // room and leaves the last one its own.
  if (planeSize1 != 0) buffer->planes_[1] = buffer->planes_[0] + planeSize0;
  if (planeSize2 != 0) buffer->planes_[2] = buffer->planes_[0] + planeSize0 + planeSize1;
  return buffer;
}

Tarvik2::IContract* PlanarBuffer::Lookup(const char* name) {
  return LookupContract(this, name,
                        {"Tarvik2::IContract", "Quilm::IMultimediaBuffer", "Quilm::IPlanarBuffer"});
}

}  // namespace Quilm
