#pragma once
// Helpers of the object stream tests: hex byte vectors, whole-object encode and decode, and a stream that
// hands out its bytes in small pieces.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>

#include "messaging/NetObject.h"

namespace streamtest {

using Bytes = std::vector<std::uint8_t>;

// "FF FF 01 00" -> bytes; spaces are ignored.
Bytes Hex(const std::string& text);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes TextBytes(const std::string& text);
// One "Msg" object whose body is the compressed form of the message text `text`.
Bytes CompressedMsg(const std::string& text);

struct Releaser {
  void operator()(CNetObject* object) const {
    if (object != nullptr) {
      object->Release();
    }
  }
};
using ObjectPtr = std::unique_ptr<CNetObject, Releaser>;

// The bytes of one object written by a fresh archive.
Bytes Encode(CNetObject* object, std::size_t bufferSize = platform::Archive::kDefaultBufferSize);
// The cause of the archive error writing the object raises (none when it is written), with everything the
// archive had written by then, flushed, in `written`.
platform::ArchiveError::Cause EncodeFailure(CNetObject* object, Bytes& written,
                                            platform::ArchiveLimits limits = {});
// Reads one object from the bytes with a fresh archive.
ObjectPtr Decode(const Bytes& bytes, platform::ArchiveLimits limits = {});
// The cause of the archive error reading the bytes raises; none when it reads.
platform::ArchiveError::Cause DecodeFailure(const Bytes& bytes, platform::ArchiveLimits limits = {});

// Hands out at most `piece` bytes per read; a blocking one answers every read in full unless its data ends.
class PieceStream : public platform::ArchiveStream {
 public:
  PieceStream(std::span<const std::uint8_t> data, std::size_t piece, bool blocking)
      : data_(data), piece_(piece), blocking_(blocking) {}
  std::size_t Read(void* buffer, std::size_t size) override;
  void Write(const void*, std::size_t) override {}
  bool IsBlocking() const override { return blocking_; }
  std::size_t remaining() const { return data_.size() - position_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t piece_;
  bool blocking_;
  std::size_t position_ = 0;
};

}  // namespace streamtest
