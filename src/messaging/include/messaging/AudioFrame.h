#pragma once
// AudioFrame: one block of audio data with a time stamp, a text and a set of numbers whose meaning the
// system does not fix (they travel unchanged). A net object of the object stream (written with schema 3,
// read in schemas 1 to 3) and a raw record in files.
#include <array>
#include <cstdint>
#include <string>

#include <platform/file.h>

#include "messaging/NetObject.h"
#include "runtime/IAllocator.h"
#include "runtime/TimeStamp.h"

class AudioFrame : public CNetObject {
 public:
  static const platform::RuntimeClass kClass;  // "AudioFrame", versionable schema 3
  static constexpr std::uint32_t kBlockSize = 30720;

  // The frame the object stream builds: every field 0 or empty, no data, the current local time.
  AudioFrame();
  // Copies `length` bytes of `data` (none for length 0 or null data, and the length is then 0). Without a
  // stamp the current local time is taken.
  AudioFrame(std::int32_t valueA, std::int32_t valueE, std::uint32_t length, const void* data,
             const TimeStamp* stamp = nullptr);
  AudioFrame(const AudioFrame& other);
  AudioFrame& operator=(const AudioFrame&) = delete;
  ~AudioFrame() override;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
  // Writes the schema-3 body; reads the body of schema 1, 2 or 3 (another schema is refused). The data
  // length is checked against the archive's block limit before memory is taken.
  void Serialize(platform::Archive& archive, std::uint32_t schema) override;

  // The file form, field by field; false when a read comes up short or a length exceeds the bytes left.
  bool ReadRaw(platform::File& file);
  void WriteRaw(platform::File& file) const;

  const std::uint8_t* GetData() const { return data_; }
  std::uint32_t GetDataLength() const { return length_; }

  std::int32_t valueA = 0;
  std::int32_t valueB = 0;
  std::int32_t valueC = 0;
  std::int32_t valueD = 0;
  std::int32_t valueE = 0;
  std::array<std::uint8_t, 4> valueF{};
  std::string text;
  std::int32_t valueG = 0;
  TimeStamp time;

 private:
  void FreeData();
  // Takes a block of `length` bytes; false when the allocator gives none.
  bool TakeBlock(std::uint32_t length);

  std::uint32_t length_ = 0;
  std::uint8_t* data_ = nullptr;
  Quilm::IAllocator* allocator_ = nullptr;
};
