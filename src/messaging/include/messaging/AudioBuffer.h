#pragma once
// Audio data: one block of the size asked and one value.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class AudioBuffer : public DataValueBuffer<IAudioBuffer> {
 public:
  // Null when the allocator gives no memory (also for size 0, which it refuses).
  static AudioBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                             std::uint64_t time, std::uint32_t value);

  Tarvik2::IContract* Lookup(const char* name) override;

 protected:
  AudioBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time, std::uint32_t value)
      : DataValueBuffer(allocator, kAudioBufferType, formatName, time, value) {}
  ~AudioBuffer() override = default;
};

}  // namespace Quilm
