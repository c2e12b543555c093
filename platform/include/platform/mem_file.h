#pragma once
// A file in memory: a byte buffer that grows as it is written.
#include <cstdint>
#include <vector>

#include <platform/file.h>

namespace platform {

class MemFile : public File {
 public:
  MemFile() = default;
  explicit MemFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t size) override;
  void Write(const void* buffer, std::size_t size) override;
  std::uint64_t Seek(std::int64_t offset, SeekFrom from) override;
  std::uint64_t GetLength() const override { return bytes_.size(); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace platform
