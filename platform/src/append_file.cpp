/*
 * Wraps one descriptor opened for appending. It offers gathered writes that carry on after partial
 * writes and signals, plus size, truncation, extended-attribute and birth-time queries on that
 * descriptor. Open closes any earlier descriptor first. The other calls act on fd_ and return
 * false with errno set when their system call fails.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

AppendFile::~AppendFile() {
  Close();
}

bool AppendFile::Open(const std::string& path, mode_t mode) {
  Close();
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_APPEND puts
  // every write at the current end of the file.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, mode);
  return fd_ >= 0;
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AppendFile::WriteGather(const Piece* pieces, std::size_t count) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Whole pieces go to the system in groups of at most IOV_MAX; a partial write goes on from where it
  // stopped.
  std::vector<iovec> parts;
  parts.reserve(std::min<std::size_t>(count, IOV_MAX));
  std::size_t next = 0;
  while (next < count) {
    parts.clear();
    // Empty pieces are skipped but still consumed, so a group can hold fewer iovecs than the
    // pieces it covers.
    for (; next < count && parts.size() < IOV_MAX; ++next) {
      if (pieces[next].length != 0)
        parts.push_back({const_cast<char*>(pieces[next].data), pieces[next].length});
    }
    std::size_t first = 0;
    while (first < parts.size()) {
      const ssize_t written = ::writev(fd_, parts.data() + first, static_cast<int>(parts.size() - first));
      if (written <= 0) {
        // EINTR retries the same remaining parts. A zero-byte write is reported as EIO, so a false
        // return always has a meaningful errno.
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;
        return false;
      }
      // Spreads the written byte count over the parts. For example, parts of 4 and 6 bytes with 7
      // written leave the first empty (first becomes 1) and the second starting 3 bytes in with 3
      // left.
      for (std::size_t left = static_cast<std::size_t>(written); left > 0 && first < parts.size();) {
        iovec& part = parts[first];
        const std::size_t taken = std::min(left, part.iov_len);
        part.iov_base = static_cast<char*>(part.iov_base) + taken;
        part.iov_len -= taken;
        left -= taken;
        if (part.iov_len == 0) ++first;
      }
    }
  }
  return true;
}

bool AppendFile::Size(std::uint64_t& size) const {
  struct stat facts {};
  if (::fstat(fd_, &facts) != 0) return false;
  size = static_cast<std::uint64_t>(facts.st_size);
  return true;
}

bool AppendFile::Truncate(std::uint64_t size) {
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool AppendFile::SetAttribute(const char* name, const std::string& value) {
  return ::fsetxattr(fd_, name, value.data(), value.size(), 0) == 0;
}

bool AppendFile::GetAttribute(const char* name, std::string& value, std::size_t room) const {
  std::string buffer(room, '\0');
  const ssize_t length = ::fgetxattr(fd_, name, buffer.data(), buffer.size());
  // value is left untouched on every failure.
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) > room) {  // no room at all: the system answered the length
    errno = ERANGE;
    return false;
  }
  buffer.resize(static_cast<std::size_t>(length));
  value = std::move(buffer);
  return true;
}

bool AppendFile::BirthTime(std::int64_t& seconds) const {
  struct statx facts {};
  // AT_EMPTY_PATH with an empty path makes statx describe fd_ itself. A file system that keeps no
  // birth time leaves STATX_BTIME clear in the mask, which is reported as ENODATA.
  if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BTIME, &facts) != 0) return false;
  if ((facts.stx_mask & STATX_BTIME) == 0) {
    errno = ENODATA;
    return false;
  }
  seconds = facts.stx_btime.tv_sec;
  return true;
}

}  // namespace platform
