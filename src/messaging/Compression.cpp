/*
 * Deflates and inflates whole byte ranges with zlib into a growing vector, and keeps a
 * process-wide flag readable from any thread. ZStream ties each stream's init and end calls
 * together, so every exit, including a throw, ends the stream. Both loops feed input and output in
 * chunks of at most 1 GiB, advancing by what zlib reports consumed and produced. Inflation
 * enforces an output bound and reports truncated, trailing or malformed input as corrupt.
 */
#include "messaging/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kFirstInflateBlock = 4096;

std::atomic<bool> zipMsgEnabled{false};

// zlib counts in 32-bit units; larger inputs are fed in pieces.
uInt Chunk(std::size_t size) {
  // For example, 3 GiB of input is fed as three 1 GiB pieces.
  return static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
}

// Owns one zlib stream from a successful init to its end call.
class ZStream {
 public:
  using EndFunction = int (*)(z_streamp);

  // Any init failure is reported as bad_alloc.
  template <typename InitFunction>
  ZStream(InitFunction init, EndFunction end) : end_(end) {
    if (init(&stream_) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~ZStream() { end_(&stream_); }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;
  z_stream& operator*() { return stream_; }

 private:
  // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocators.
  z_stream stream_{};
  EndFunction end_;
};

// Returned by value although copying is deleted; C++17's guaranteed elision builds it directly in
// the caller.
ZStream MakeDeflater() {
  return ZStream(
      [](z_streamp stream) {
        return deflateInit2(stream, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
      },
      deflateEnd);
}

ZStream MakeInflater() {
  return ZStream([](z_streamp stream) { return inflateInit(stream); }, inflateEnd);
}

}  // namespace

void CompressBytes(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
  ZStream deflater = MakeDeflater();
  z_stream& stream = *deflater;
  // deflateBound usually fits the whole result. The loop still doubles the buffer whenever less
  // than 64 bytes of room remain.
  out.resize(deflateBound(&stream, static_cast<uLong>(length)));
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (out.size() - produced < 64) {
      out.resize(out.size() * 2);
    }
    stream.next_in = const_cast<Bytef*>(input + consumed);
    stream.avail_in = Chunk(length - consumed);
    stream.next_out = out.data() + produced;
    stream.avail_out = Chunk(out.size() - produced);
    const uInt availIn = stream.avail_in;
    const uInt availOut = stream.avail_out;
    // Once the remaining input fits in this chunk, Z_FINISH is passed. It stays set on later
    // calls, since consumed then equals length.
    const bool last = consumed + availIn == length;
    status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) {
      throw std::bad_alloc();
    }
    consumed += availIn - stream.avail_in;
    produced += availOut - stream.avail_out;
  }
  out.resize(produced);
}

InflateResult DecompressBytes(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out,
                              std::size_t maxOutput) {
  out.clear();
  ZStream inflater = MakeInflater();
  z_stream& stream = *inflater;
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // One byte of room beyond the bound tells a stream of exactly maxOutput bytes from a larger one; a bound
  // of SIZE_MAX is no bound at all (and has no byte beyond it).
  const std::size_t room = maxOutput == SIZE_MAX ? SIZE_MAX : maxOutput + 1;
  // The first size is min(room, max(4096, 4 × input)). For example, 2000 input bytes with no bound
  // give 8000; a bound of 1000 gives 1001.
  out.resize(std::min(room, std::max(kFirstInflateBlock, length * 4)));
  for (;;) {
    // With a bound of 1000, a 1001-byte buffer filled completely means the stream is larger, so it
    // is tooLarge. Exactly 1000 bytes ends with Z_STREAM_END and passes.
    if (produced == out.size()) {
      if (out.size() >= room) {
        out.clear();
        return InflateResult::tooLarge;
      }
      out.resize(std::min(room, out.size() * 2));
    }
    stream.next_in = const_cast<Bytef*>(input + consumed);
    stream.avail_in = Chunk(length - consumed);
    stream.next_out = out.data() + produced;
    stream.avail_out = Chunk(out.size() - produced);
    const uInt availIn = stream.avail_in;
    const uInt availOut = stream.avail_out;
    const int status = inflate(&stream, Z_NO_FLUSH);
    consumed += availIn - stream.avail_in;
    produced += availOut - stream.avail_out;
    if (status == Z_STREAM_END) {
      out.resize(produced);
      if (produced > maxOutput) {
        out.clear();
        return InflateResult::tooLarge;
      }
      if (consumed != length) {
        out.clear();
        return InflateResult::corrupt;  // further bytes after the end of the stream
      }
      return InflateResult::ok;
    }
    if (status == Z_MEM_ERROR) {
      throw std::bad_alloc();
    }
    // Z_BUF_ERROR with output room left means zlib ran out of input before the stream's end.
    const bool stalled = status == Z_BUF_ERROR && produced != out.size();
    if ((status != Z_OK && status != Z_BUF_ERROR) || stalled) {
      out.clear();
      return InflateResult::corrupt;  // bad data, or the input ended before the stream did
    }
  }
}

// Relaxed ordering: the flag orders no other memory.
bool ZipMsgEnabled() {
  return zipMsgEnabled.load(std::memory_order_relaxed);
}

void SetZipMsgEnabled(bool enabled) {
  zipMsgEnabled.store(enabled, std::memory_order_relaxed);
}
