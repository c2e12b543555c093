/*
 * Test helpers for the messaging stream: they build byte strings from hex and text, frame a
 * compressed message, and encode or decode an object through a memory-backed archive, with the
 * failure variants returning the archive error's cause instead of throwing. PieceStream hands out
 * reads in bounded pieces unless it is blocking.
 */
#include "stream_support.h"

#include <algorithm>
#include <cstring>

#include "messaging/Compression.h"
#include "messaging/ObjectStream.h"

namespace streamtest {

Bytes Hex(const std::string& text) {
  Bytes bytes;
  std::string digits;
  for (char c : text) {
    if (c != ' ') {
      digits.push_back(c);
    }
  }
  // Pairs of hex digits are read in order, and an odd last digit is dropped; e.g. "0A B" gives the
  // single byte 0x0A.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes CompressedMsg(const std::string& text) {
  Bytes zlib;
  CompressBytes(text.data(), text.size(), zlib);
  // The compressed length follows the fixed header as four bytes, lowest first; for 300 bytes that
  // is 2C 01 00 00.
  const auto n = static_cast<std::uint32_t>(zlib.size());
  return Concat({Hex("FF FF 01 00 03 00 4D 73 67 07 7A 69 70 5F 6D 73 67"),
                 {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)},
                 zlib});
}

Bytes Encode(CNetObject* object, std::size_t bufferSize) {
  platform::ArchiveMemoryStream stream;
  platform::Archive archive(stream, platform::Archive::Mode::store, bufferSize);
  WriteObject(archive, object);
  archive.Close();
  return stream.written();
}

ObjectPtr Decode(const Bytes& bytes, platform::ArchiveLimits limits) {
  platform::ArchiveMemoryStream stream(bytes);
  platform::Archive archive(stream, platform::Archive::Mode::load, platform::Archive::kDefaultBufferSize,
                            limits);
  return ObjectPtr(ReadObject(archive));
}

platform::ArchiveError::Cause DecodeFailure(const Bytes& bytes, platform::ArchiveLimits limits) {
  try {
    // The decoded object is discarded; only a thrown ArchiveError's cause is kept, and other
    // exceptions pass through.
    Decode(bytes, limits);
  } catch (const platform::ArchiveError& error) {
    return error.cause();
  }
  return platform::ArchiveError::none;
}

platform::ArchiveError::Cause EncodeFailure(CNetObject* object, Bytes& written,
                                            platform::ArchiveLimits limits) {
  platform::ArchiveMemoryStream stream;
  platform::ArchiveError::Cause cause = platform::ArchiveError::none;
  {
    platform::Archive archive(stream, platform::Archive::Mode::store, platform::Archive::kDefaultBufferSize,
                              limits);
    try {
      WriteObject(archive, object);
    } catch (const platform::ArchiveError& error) {
      cause = error.cause();
    }
    // The archive is closed even after a failed write, and the inner scope ends it before the
    // stream's bytes are copied into written.
    archive.Close();
  }
  written = stream.written();
  return cause;
}

std::size_t PieceStream::Read(void* buffer, std::size_t size) {
  // The count is the smallest of the request, the piece size unless blocking, and what remains;
  // e.g. size 100, piece 8 and 5 left gives 5.
  const std::size_t count = std::min({size, blocking_ ? size : piece_, remaining()});
  std::memcpy(buffer, data_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace streamtest
