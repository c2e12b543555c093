/*
 * An in-memory ArchiveStream. Reads consume input_ from position_, writes append to output_, and
 * Rewind restarts reading and empties the written output.
 */
#include <platform/archive_memory_stream.h>

#include <algorithm>
#include <cstring>

namespace platform {

std::size_t ArchiveMemoryStream::Read(void* buffer, std::size_t size) {
  // Returns 0 once the input is used up, which Archive::Fill reports as end of file.
  const std::size_t count = std::min(size, remaining());
  if (count != 0) {
    std::memcpy(buffer, input_.data() + position_, count);
    position_ += count;
  }
  return count;
}

void ArchiveMemoryStream::Write(const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  output_.insert(output_.end(), bytes, bytes + size);
}

void ArchiveMemoryStream::Rewind() {
  position_ = 0;
  output_.clear();
}

}  // namespace platform
