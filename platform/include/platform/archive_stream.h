#pragma once
// The byte stream under an object archive: a file, a socket or a memory block.
#include <cstddef>

namespace platform {

class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;

  // Reads up to `size` bytes; returns how many were read, 0 only at the end of the data. May return fewer
  // bytes than asked without being at the end. Failures throw.
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Writes all `size` bytes or throws.
  virtual void Write(const void* buffer, std::size_t size) = 0;
  // A blocking stream waits in Read until it has all the bytes asked for, so an archive loading from it asks
  // only for the bytes it needs and never reads past the object it is reading.
  virtual bool IsBlocking() const { return false; }
};

}  // namespace platform
