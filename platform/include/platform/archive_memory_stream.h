#pragma once
// An archive stream over memory: reads from a fixed block (a received buffer, a shared view) or writes into
// a growing buffer that the caller takes afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <platform/archive_stream.h>

namespace platform {

class ArchiveMemoryStream : public ArchiveStream {
 public:
  // An empty stream for writing.
  ArchiveMemoryStream() = default;
  // A stream that reads `data`, which must outlive it.
  explicit ArchiveMemoryStream(std::span<const std::uint8_t> data) : input_(data) {}

  std::size_t Read(void* buffer, std::size_t size) override;
  void Write(const void* buffer, std::size_t size) override;

  // The bytes written so far.
  const std::vector<std::uint8_t>& written() const { return output_; }
  // Forgets the written bytes (keeping the memory) and restarts reading at the first byte.
  void Rewind();
  std::size_t remaining() const { return input_.size() - position_; }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t position_ = 0;
  std::vector<std::uint8_t> output_;
};

}  // namespace platform
