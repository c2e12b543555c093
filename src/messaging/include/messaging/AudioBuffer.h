#pragma once
// Audio data: one block of the size asked and one value.
#include <cstdint>

#include "messaging/MultimediaBufferBase.h"

namespace Quilm {

class AudioBuffer : public MultimediaBufferBase<IAudioBuffer> {
 public:
  // Null when the allocator gives no memory (also for size 0, which it refuses).
  static AudioBuffer* Create(IAllocator& allocator, const char* formatName, std::uint32_t size,
                             std::uint64_t time, std::uint32_t value);

  Tarvik2::IContract* Lookup(const char* name) override;
  std::uint8_t* GetData() override { return block(); }
  std::uint32_t GetDataSize() const override { return blockSize(); }
  std::uint32_t GetValue() const override { return value_; }

 protected:
  AudioBuffer(IAllocator& allocator, const char* formatName, std::uint64_t time, std::uint32_t value)
      : MultimediaBufferBase(allocator, kAudioBufferType, formatName, time), value_(value) {}
  ~AudioBuffer() override = default;

 private:
  const std::uint32_t value_;
};

}  // namespace Quilm
