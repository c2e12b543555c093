/*
 * Holds one audio frame as a network object and moves it through a platform Archive (Serialize) or
 * a raw File (WriteRaw/ReadRaw). The frame has integer fields, the byte field valueF, a text, a
 * time stamp and an optional data block. The block always comes from SelectAllocator through
 * TakeBlock, and FreeData returns it to the allocator it came from. The constructors, both readers
 * and the destructor go through that pair. Serialize always stores the newest layout but reads
 * schemas 1 to 3.
 */
#include "messaging/AudioFrame.h"

#include <cstring>
#include <new>
#include <string>

#include <platform/archive_error.h>

#include "messaging/FrameArchive.h"

#include "runtime/SelectAllocator.h"

namespace {

// Factory given to kClass so the runtime class can create a default frame.
platform::RuntimeObject* CreateAudioFrame() {
  return new AudioFrame;
}

void WriteU32(platform::File& file, std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreRawU32(bytes, value);
  file.Write(bytes, sizeof bytes);
}

// Returns false on a short read and leaves value untouched.
bool ReadU32(platform::File& file, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  value = LoadRawU32(bytes);
  return true;
}

// Signed values travel as their 32-bit pattern, so 0xFFFFFFFF reads back as -1.
bool ReadI32(platform::File& file, std::int32_t& value) {
  std::uint32_t bits = 0;
  if (!ReadU32(file, bits)) return false;
  value = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace

constinit const platform::RuntimeClass AudioFrame::kClass{"AudioFrame", 3, true, &CNetObject::kClass,
                                                          &CreateAudioFrame};

AudioFrame::AudioFrame() {
  time.SetLocalNow();
}

// With a null stamp the frame is stamped now. Data is copied only when both a length and a pointer
// are given; otherwise the frame holds no block, and a failed allocation throws bad_alloc.
AudioFrame::AudioFrame(std::int32_t a, std::int32_t e, std::uint32_t length, const void* data,
                       const TimeStamp* stamp)
    : valueA(a), valueE(e) {
  if (stamp != nullptr) {
    time = *stamp;
  } else {
    time.SetLocalNow();
  }
  if (length != 0 && data != nullptr) {
    if (!TakeBlock(length)) throw std::bad_alloc();
    std::memcpy(data_, data, length);
  }
}

AudioFrame::AudioFrame(const AudioFrame& other)
    : CNetObject(other),
      valueA(other.valueA),
      valueB(other.valueB),
      valueC(other.valueC),
      valueD(other.valueD),
      valueE(other.valueE),
      valueF(other.valueF),
      text(other.text),
      valueG(other.valueG),
      time(other.time) {
  // The copy takes its own block from SelectAllocator, not from the source's allocator, so each
  // frame frees only what it took.
  if (other.data_ != nullptr && other.length_ != 0) {
    if (!TakeBlock(other.length_)) throw std::bad_alloc();
    std::memcpy(data_, other.data_, length_);
  }
}

AudioFrame::~AudioFrame() {
  FreeData();
}

// Can be called repeatedly: afterwards data_ is null and length_ is zero.
void AudioFrame::FreeData() {
  if (data_ != nullptr && allocator_ != nullptr) allocator_->Free(data_);
  data_ = nullptr;
  length_ = 0;
}

// Always drops the current block first, so a failure leaves the frame with none. A length of 0
// succeeds with data_ null, and allocator_ is recorded only once an allocation succeeds.
bool AudioFrame::TakeBlock(std::uint32_t length) {
  FreeData();
  if (length == 0) return true;
  Quilm::IAllocator* allocator = Quilm::SelectAllocator();
  data_ = static_cast<std::uint8_t*>(allocator->Alloc(length));
  if (data_ == nullptr) return false;
  allocator_ = allocator;
  length_ = length;
  return true;
}

void AudioFrame::Serialize(platform::Archive& archive, std::uint32_t schema) {
  if (archive.IsStoring()) {
    // Nothing of a frame its reader would refuse is written.
    const std::uint32_t length = data_ != nullptr ? length_ : 0;
    if (text.size() > archive.limits().maxStringBytes) {
      throw platform::ArchiveError(
          platform::ArchiveError::limitExceeded,
          "AudioFrame text of " + std::to_string(text.size()) + " bytes exceeds the limit");
    }
    if (length > archive.limits().maxBlockBytes) {
      throw platform::ArchiveError(
          platform::ArchiveError::limitExceeded,
          "AudioFrame data of " + std::to_string(length) + " bytes exceeds the limit");
    }
    // Written in the order the schema 3 reader expects: A, C, D, B, E, then the stamp, valueF,
    // text, G, the length and the blocks.
    for (std::int32_t value : {valueA, valueC, valueD, valueB, valueE}) archive.WriteI32(value);
    WriteTimeStamp(archive, time);
    archive.Write(valueF.data(), valueF.size());
    archive.WriteString(text);
    archive.WriteI32(valueG);
    // A frame without a block sends no length it cannot back with bytes.
    archive.WriteU32(length);
    WriteDataBlocks(archive, data_, length, kBlockSize);
    return;
  }

  // Schema 1 has no B, stamp, valueF or text, and schema 2 lacks only the stamp. Fields a schema
  // lacks keep their current values.
  if (schema < 1 || schema > 3) {
    throw platform::ArchiveError(platform::ArchiveError::badSchema,
                                 "AudioFrame schema " + std::to_string(schema) + " is not supported");
  }
  valueA = archive.ReadI32();
  valueC = archive.ReadI32();
  valueD = archive.ReadI32();
  if (schema == 1) {
    valueE = archive.ReadI32();
    valueG = archive.ReadI32();
  } else {
    valueB = archive.ReadI32();
    valueE = archive.ReadI32();
    if (schema == 3) ReadTimeStamp(archive, time);
    archive.Read(valueF.data(), valueF.size());
    archive.ReadString(text);
    valueG = archive.ReadI32();
  }
  const std::uint32_t length = archive.ReadU32();
  // The old block is dropped before the limit check, so a throw leaves the frame with no data
  // rather than stale bytes.
  FreeData();
  if (length > archive.limits().maxBlockBytes) {
    throw platform::ArchiveError(platform::ArchiveError::limitExceeded,
                                 "AudioFrame data of " + std::to_string(length) + " bytes exceeds the limit");
  }
  if (!TakeBlock(length)) {
    throw platform::ArchiveError(
        platform::ArchiveError::generic,
        "Out of memory. Can't allocate memory for AudioFrame size=" + std::to_string(length));
  }
  // Read in the same kBlockSize pieces the storing branch writes with.
  ReadDataBlocks(archive, data_, length, kBlockSize);
}

// Uses the same field order as Serialize's stored form, but every integer goes through WriteU32
// and the text is preceded by its length as a 32-bit value.
void AudioFrame::WriteRaw(platform::File& file) const {
  for (std::int32_t value : {valueA, valueC, valueD, valueB, valueE})
    WriteU32(file, static_cast<std::uint32_t>(value));
  std::uint8_t stamp[kRawTimeStampSize];
  StoreRawTimeStamp(stamp, time);
  file.Write(stamp, sizeof stamp);
  file.Write(valueF.data(), valueF.size());
  WriteU32(file, static_cast<std::uint32_t>(text.size()));
  file.Write(text.data(), text.size());
  WriteU32(file, static_cast<std::uint32_t>(valueG));
  const std::uint32_t length = data_ != nullptr ? length_ : 0;
  WriteU32(file, length);
  if (length != 0) file.Write(data_, length);
}

bool AudioFrame::ReadRaw(platform::File& file) {
  // On a false return, the fields read so far have already been overwritten.
  for (std::int32_t* value : {&valueA, &valueC, &valueD, &valueB, &valueE}) {
    if (!ReadI32(file, *value)) return false;
  }
  std::uint8_t stamp[kRawTimeStampSize];
  if (file.Read(stamp, sizeof stamp) != sizeof stamp) return false;
  LoadRawTimeStamp(stamp, time);
  if (file.Read(valueF.data(), valueF.size()) != valueF.size()) return false;
  std::uint32_t textLength = 0;
  // Each length is checked against the bytes left in the file before anything is sized from it, so
  // a corrupt count far larger than the file fails instead of allocating.
  if (!ReadU32(file, textLength) || textLength > RawBytesLeft(file)) return false;
  text.resize(textLength);
  if (file.Read(text.data(), textLength) != textLength) return false;
  std::uint32_t length = 0;
  if (!ReadI32(file, valueG) || !ReadU32(file, length) || length > RawBytesLeft(file)) return false;
  // TakeBlock frees the previous block even when the new length is 0.
  if (!TakeBlock(length)) return false;
  return file.Read(data_, length) == length;
}
