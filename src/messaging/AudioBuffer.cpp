/*
 * Builds audio buffers through the shared WithBlock step and answers contract queries for the
 * three listed names, using ContractNameMatches.
 */
#include "messaging/AudioBuffer.h"

#include <new>

#include "messaging/ContractName.h"

namespace Quilm {

AudioBuffer* AudioBuffer::Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                                 std::uint64_t time, std::uint32_t value) {
  // The nothrow new may yield null, and that pointer goes to WithBlock unchanged, along with the
  // requested size.
  return WithBlock(new (std::nothrow) AudioBuffer(allocator, formatName, time, value), size);
}

Tarvik2::IContract* AudioBuffer::Lookup(const char* name) {
  return LookupContract(this, name,
                        {"Tarvik2::IContract", "Quilm::IMultimediaBuffer", "Quilm::IAudioBuffer"});
}

}  // namespace Quilm
