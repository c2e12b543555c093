/*
 * Builds compressed buffers via WithBlock and answers contract queries for IContract,
 * IMultimediaBuffer and ICompressedBuffer.
 */
#include "messaging/CompressedBuffer.h"

#include <new>

#include "messaging/ContractName.h"

namespace Quilm {

CompressedBuffer* CompressedBuffer::Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                           std::uint64_t time, std::uint32_t value) {
  // Unlike AudioBuffer and CompositeBuffer, this passes emptyAllowed as true to WithBlock.
  return WithBlock(new (std::nothrow) CompressedBuffer(allocator, formatName, time, value), size,
                   /*emptyAllowed=*/true);
}

Tarvik2::IContract* CompressedBuffer::Lookup(const char* name) {
  return LookupContract(this, name,
                        {"Tarvik2::IContract", "Quilm::IMultimediaBuffer", "Quilm::ICompressedBuffer"});
}

}  // namespace Quilm
