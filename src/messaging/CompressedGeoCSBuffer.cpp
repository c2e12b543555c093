/*
 * Builds compressed geometry colour-space buffers carrying three extra values and answers contract
 * queries for every name CompressedBuffer accepts, plus its own.
 */
#include "messaging/CompressedGeoCSBuffer.h"

#include <new>

#include "messaging/ContractName.h"

namespace Quilm {

CompressedGeoCSBuffer* CompressedGeoCSBuffer::Create(IAllocator& allocator, const char* formatName,
                                                     std::uint32_t size, std::uint64_t time,
                                                     std::uint32_t value, std::uint32_t extra1,
                                                     std::uint32_t extra2, std::uint32_t extra3) {
  auto* buffer =
      new (std::nothrow) CompressedGeoCSBuffer(allocator, formatName, time, value, extra1, extra2, extra3);
  // Passes emptyAllowed as true, as CompressedBuffer does.
  return WithBlock(buffer, size, /*emptyAllowed=*/true);
}

Tarvik2::IContract* CompressedGeoCSBuffer::Lookup(const char* name) {
  // Because the plain compressed contract is listed too, a caller asking for ICompressedBuffer
  // also gets this object.
  return LookupContract(this, name,
                        {"Tarvik2::IContract", "Quilm::IMultimediaBuffer", "Quilm::ICompressedBuffer",
                         "Quilm::ICompressedGeometryColorSpaceBuffer"});
}

}  // namespace Quilm
