/*
 * Builds composite buffers carrying three extra values via WithBlock and answers contract queries
 * for IContract, IMultimediaBuffer and ICompositeBuffer.
 */
#include "messaging/CompositeBuffer.h"

#include <new>

#include "messaging/ContractName.h"

namespace Quilm {

CompositeBuffer* CompositeBuffer::Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                         std::uint32_t value1, std::uint64_t time, std::uint32_t value2,
                                         std::uint32_t value3) {
  // value1 precedes time in Create's parameters but follows it in the constructor's, so the two
  // orders differ.
  return WithBlock(new (std::nothrow) CompositeBuffer(allocator, formatName, time, value1, value2, value3),
                   size);
}

Tarvik2::IContract* CompositeBuffer::Lookup(const char* name) {
  return LookupContract(this, name,
                        {"Tarvik2::IContract", "Quilm::IMultimediaBuffer", "Quilm::ICompositeBuffer"});
}

}  // namespace Quilm
