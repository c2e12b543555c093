/*
 * Wraps a POSIX file descriptor as DiskFile. Open maps each mode to open flags and rejects
 * folders, closing any previous file first, and fd_ is -1 whenever no file is open. Read and Write
 * loop until all bytes have moved and throw FileError on failure. The remaining methods query
 * position, length, times and the resolved path through the same descriptor.
 */
#include <platform/disk_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "write_all.h"

namespace platform {
namespace {

std::uint64_t ToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Counts 100-nanosecond units from kFileTimeOf1970's origin: 1 second and 250 ns give
  // kFileTimeOf1970 + 10000000 + 2, and the rest below 100 ns is dropped.
  return kFileTimeOf1970 + static_cast<std::uint64_t>(seconds) * 10000000ull + nanoseconds / 100;
}

}  // namespace

DiskFile::~DiskFile() {
  Close();
}

bool DiskFile::Open(const std::string& path, Mode mode) {
  Close();
  // The regular-only modes open non-blocking so that a FIFO or device cannot stall the open
  // itself, then check the kind before any real use.
  const bool regularOnly = mode == Mode::readRegular || mode == Mode::writeRegular;
  int flags = 0;
  switch (mode) {
    case Mode::read:
      flags = O_RDONLY;
      break;
    case Mode::createWrite:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::readRegular:
      flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
      break;
    case Mode::writeRegular:
      // No O_TRUNC here: the file is truncated only after it has proved regular, so opening a
      // non-regular target truncates nothing.
      flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY;
      break;
  }
  // 0644 applies only when the file is created, and the umask still narrows it.
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  // A folder is no file: opening one for reading fails as it does where folders cannot be opened as files.
  struct stat status {};
  // A folder can be opened read-only, so it is caught here and closed again.
  if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) {
    Close();
    errno = EISDIR;
    return false;
  }
  if (regularOnly) {
    if (!S_ISREG(status.st_mode)) {
      Close();
      errno = EINVAL;
      return false;
    }
    // Reads and writes of a regular file wait as usual from here on.
    const int current = ::fcntl(fd_, F_GETFL);
    // Clearing O_NONBLOCK restores waiting reads and writes. Any failure closes the file and keeps
    // the errno of the step that failed.
    if (current < 0 || ::fcntl(fd_, F_SETFL, current & ~O_NONBLOCK) != 0 ||
        (mode == Mode::writeRegular && ::ftruncate(fd_, 0) != 0)) {
      const int error = errno;
      Close();
      errno = error;
      return false;
    }
  }
  return true;
}

void DiskFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t DiskFile::Read(void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd_, bytes + done, size - done);
    // 0 means end of file, so the count returned can be below size; EINTR retries the same read.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::hardIO, errno, "file read failed");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void DiskFile::Write(const void* buffer, std::size_t size) {
  if (!detail::WriteAll(fd_, buffer, size)) {
    // ENOSPC is reported as diskFull; every other failure is hardIO.
    throw FileError(errno == ENOSPC ? FileError::diskFull : FileError::hardIO, errno, "file write failed");
  }
}

std::uint64_t DiskFile::Seek(std::int64_t offset, SeekFrom from) {
  const int whence = from == SeekFrom::begin ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(fd_, offset, whence);
  if (position < 0) throw FileError(FileError::badSeek, errno, "file seek failed");
  return static_cast<std::uint64_t>(position);
}

std::uint64_t DiskFile::GetLength() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) throw FileError(FileError::hardIO, errno, "file status failed");
  return static_cast<std::uint64_t>(status.st_size);
}

bool DiskFile::GetTimes(FileTimes& times) const {
  struct statx status {};
  if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return false;
  // Falls back to the modification time when the file system reports no birth time.
  const statx_timestamp& created = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_mtime;
  times.creation = ToFileTime(created.tv_sec, created.tv_nsec);
  times.lastAccess = ToFileTime(status.stx_atime.tv_sec, status.stx_atime.tv_nsec);
  times.lastWrite = ToFileTime(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
  return true;
}

std::string DiskFile::ResolvedPath() const {
  struct stat status {};
  // Empty when closed, when fstat fails, or when the file has no links left, as after its name was
  // removed.
  if (fd_ < 0 || ::fstat(fd_, &status) != 0 || status.st_nlink == 0) return std::string();
  // The system keeps the name the file was opened by, resolved, as the target of its descriptor's link.
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink adds no NUL and fills the whole buffer when the target may be cut, so only a
    // shorter result is taken; otherwise the buffer doubles and the call repeats.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(length));
      // A link target not starting with '/' is no path name and yields empty.
      return !path.empty() && path[0] == '/' ? path : std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
