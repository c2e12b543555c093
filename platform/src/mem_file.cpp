/*
 * A file held in memory: a byte vector plus a position that Read, Write and Seek move. The
 * position may lie past the end. Reads there return 0, and a write there zero-fills the gap.
 */
#include <platform/mem_file.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::size_t MemFile::Read(void* buffer, std::size_t size) {
  // A position past the end leaves nothing available, so the read copies 0 bytes.
  const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const std::size_t count = size < available ? size : available;
  if (count != 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  return count;
}

void MemFile::Write(const void* buffer, std::size_t size) {
  if (size == 0) return;
  // For example, with 6 bytes, position 10 and a write of 4, the vector grows to 14 and bytes 6 to
  // 9 are zero.
  if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
  std::memcpy(bytes_.data() + position_, buffer, size);
  position_ += size;
}

std::uint64_t MemFile::Seek(std::int64_t offset, SeekFrom from) {
  const std::int64_t base = from == SeekFrom::begin     ? 0
                            : from == SeekFrom::current ? static_cast<std::int64_t>(position_)
                                                        : static_cast<std::int64_t>(bytes_.size());
  const std::int64_t target = base + offset;
  // Only a target before the start throws; seeking past the end is allowed.
  if (target < 0) throw FileError(FileError::badSeek, EINVAL, "seek before the start of a memory file");
  position_ = static_cast<std::size_t>(target);
  return position_;
}

}  // namespace platform
