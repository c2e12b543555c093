#pragma once
// zlib compression of byte blocks (the compressed message form), and the process-wide switch that lets
// messages be written compressed.
#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses `length` bytes into one complete zlib stream (deflate level 9), replacing the content of `out`.
void CompressBytes(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out);

enum class InflateResult {
  ok,
  corrupt,   // not a zlib stream, ended early, or followed by further bytes
  tooLarge,  // would inflate to more than the bound given
};
// Inflates exactly one zlib stream that fills the whole input into `out` (emptied first), producing at most
// `maxOutput` bytes.
InflateResult DecompressBytes(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out,
                              std::size_t maxOutput);

// Off at start. While it is off every message is written in the plain form.
bool ZipMsgEnabled();
void SetZipMsgEnabled(bool enabled);
