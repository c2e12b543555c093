#pragma once
// The class library's file, as the media frames' file records use it: bytes read and written at a
// position that moves with them. Failures raise FileError.
#include <cstddef>
#include <cstdint>

#include <platform/file_error.h>

namespace platform {

class File {
 public:
  enum class SeekFrom { begin, current, end };

  virtual ~File() = default;
  // Reads up to `size` bytes; fewer only at the end of the file.
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Writes all `size` bytes.
  virtual void Write(const void* buffer, std::size_t size) = 0;
  // Moves the position; returns the new one.
  virtual std::uint64_t Seek(std::int64_t offset, SeekFrom from) = 0;
  virtual std::uint64_t GetLength() const = 0;
};

}  // namespace platform
