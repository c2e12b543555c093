/*
 * Builds audio, planar, composite, compressed and compressed geometry/colour-space buffers through
 * one allocator, and answers contract lookups by the two names it implements. Each Create method
 * passes its arguments unchanged to the matching buffer type's Create along with the held
 * allocator. The call is wrapped so that any exception becomes a null result. The allocator is
 * chosen at construction, falling back to SelectAllocator when none is given, and can be replaced
 * later; buffers made after a replacement use the new one.
 */
#include "messaging/MultimediaFrameFactory.h"

#include "messaging/AudioBuffer.h"
#include "messaging/CompositeBuffer.h"
#include "messaging/CompressedBuffer.h"
#include "messaging/CompressedGeoCSBuffer.h"
#include "messaging/ContractName.h"
#include "messaging/PlanarBuffer.h"
#include "runtime/SelectAllocator.h"

namespace Quilm {
namespace {

// No error leaves the factory: a creation that throws gives none.
template <typename Create>
auto NoThrow(Create create) noexcept -> decltype(create()) {
  // The lambda's return type is the result type, so each caller names a pointer type for it;
  // nullptr must convert to that type for the catch branch to compile.
  try {
    return create();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// A null argument falls back to SelectAllocator(); every Create method dereferences allocator_, so
// it must end up pointing at a usable allocator.
MultimediaFrameFactory::MultimediaFrameFactory(IAllocator* allocator)
    : allocator_(allocator != nullptr ? allocator : SelectAllocator()) {}

// A null argument is ignored and the current allocator stays, so the allocator can be replaced but
// never cleared.
void MultimediaFrameFactory::SetAllocator(IAllocator* allocator) {
  if (allocator != nullptr) allocator_ = allocator;
}

// The name is matched against the base contract and the factory's own interface name; what comes
// back for a match or a miss is decided by LookupContract.
Tarvik2::IContract* MultimediaFrameFactory::Lookup(const char* name) {
  return LookupContract(this, name, {"Tarvik2::IContract", "Quilm::IMultimediaFrameFactory"});
}

IAudioBuffer* MultimediaFrameFactory::CreateAudioBuffer(const char* formatName, std::uint32_t size,
                                                        std::uint64_t time, std::uint32_t value) {
  // The arguments are captured by reference, which holds because NoThrow runs the lambda before
  // this method returns.
  return NoThrow(
      [&]() -> IAudioBuffer* { return AudioBuffer::Create(*allocator_, formatName, size, time, value); });
}

IPlanarBuffer* MultimediaFrameFactory::CreatePlanarBuffer(const char* formatName, std::uint32_t planeSize0,
                                                          std::uint32_t planeSize1, std::uint32_t planeSize2,
                                                          std::uint32_t value1, std::uint32_t value2,
                                                          std::uint32_t value3, std::uint64_t time,
                                                          std::int32_t width, std::int32_t height) {
  return NoThrow([&]() -> IPlanarBuffer* {
    return PlanarBuffer::Create(*allocator_, formatName, planeSize0, planeSize1, planeSize2, value1, value2,
                                value3, time, width, height);
  });
}

ICompositeBuffer* MultimediaFrameFactory::CreateCompositeBuffer(const char* formatName, std::uint32_t size,
                                                                std::uint32_t value1, std::uint64_t time,
                                                                std::uint32_t value2, std::uint32_t value3) {
  return NoThrow([&]() -> ICompositeBuffer* {
    return CompositeBuffer::Create(*allocator_, formatName, size, value1, time, value2, value3);
  });
}

ICompressedBuffer* MultimediaFrameFactory::CreateCompressedBuffer(const char* formatName, std::uint32_t size,
                                                                  std::uint64_t time, std::uint32_t value) {
  return NoThrow([&]() -> ICompressedBuffer* {
    return CompressedBuffer::Create(*allocator_, formatName, size, time, value);
  });
}

ICompressedGeometryColorSpaceBuffer* MultimediaFrameFactory::CreateCompressedGeoCSBuffer(
    const char* formatName, std::uint32_t size, std::uint64_t time, std::uint32_t value, std::uint32_t extra1,
    std::uint32_t extra2, std::uint32_t extra3) {
  return NoThrow([&]() -> ICompressedGeometryColorSpaceBuffer* {
    return CompressedGeoCSBuffer::Create(*allocator_, formatName, size, time, value, extra1, extra2, extra3);
  });
}

}  // namespace Quilm
