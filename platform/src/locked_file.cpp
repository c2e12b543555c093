/*
 * Opens a file and holds an exclusive flock on it. Each round of Open opens the path, takes the
 * lock within the given wait, and then checks that the locked descriptor still has a link and is
 * the file the path names. If not, the round's descriptor is dropped and the path is opened
 * afresh. The object owns its descriptor: a move transfers it, and Close or the destructor closes
 * it, which also releases the lock.
 */
#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "write_all.h"

namespace platform {
namespace {

// A file renamed or removed between each open and its lock would send the opener round again; another
// holder does that at most once per lock it holds, so a few rounds always suffice.
constexpr int kMaxOpenRounds = 16;
// With a 100 ms wait, this allows about ten tries.
constexpr std::chrono::milliseconds kLockPollPeriod(10);

}  // namespace

LockedFile LockedFile::Open(const std::string& path, int flags, std::chrono::milliseconds wait, mode_t mode) {
  for (int round = 0; round < kMaxOpenRounds; ++round) {
    // O_NOFOLLOW refuses a symbolic link as the last component. O_CLOEXEC keeps the descriptor and
    // its lock out of programs started by exec.
    LockedFile file(path, ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!file.IsValid() || !file.Lock(wait)) return {};
    // Otherwise this round's file is destroyed, closing its descriptor and lock, before the next
    // open.
    if (file.IsStillNamed()) return file;
  }
  return {};
}

LockedFile LockedFile::Open(const std::string& path, Use use, std::chrono::milliseconds wait, mode_t mode) {
  return Open(path, use == Use::kRead ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND, wait, mode);
}

LockedFile::~LockedFile() {
  Close();
}

// The source is left at -1 so its destructor closes nothing.
LockedFile::LockedFile(LockedFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    // The current descriptor is closed first, letting go of its lock.
    Close();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The path is renamed while the lock is held; path_ follows, so Remove and IsStillNamed use the
// new name.
bool LockedFile::MoveTo(const std::string& newPath) {
  if (!IsValid() || ::rename(path_.c_str(), newPath.c_str()) != 0) return false;
  path_ = newPath;
  return true;
}

bool LockedFile::Remove() {
  return IsValid() && ::unlink(path_.c_str()) == 0;
}

bool LockedFile::WriteAll(const void* data, std::size_t size) {
  return detail::WriteAll(fd_, data, size);
}

bool LockedFile::Truncate(std::uint64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool LockedFile::GetFacts(Facts& facts) const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return false;
  facts.regular = S_ISREG(status.st_mode);
  facts.size = static_cast<std::uint64_t>(status.st_size);
  facts.modifiedSeconds = status.st_mtim.tv_sec;
  facts.modifiedNanoseconds = status.st_mtim.tv_nsec;
  return true;
}

bool LockedFile::TryLock() const {
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    // A signal interrupting the call is retried. Any other failure, including EWOULDBLOCK, leaves
    // errno for Lock to read.
    if (errno != EINTR) return false;
  }
}

// flock has no time-out: a bounded wait polls, so a stopped holder cannot stall the caller for ever.
bool LockedFile::Lock(std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!TryLock()) {
    // A failure other than contention ends at once; a zero wait makes exactly one try.
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockPollPeriod);
  }
  return true;
}

bool LockedFile::IsStillNamed() const {
  struct stat opened {};
  struct stat named {};
  // A link count of zero catches an unlinked file, and a device and inode mismatch catches a
  // replaced one. lstat makes a symbolic link placed at the path fail to match.
  return ::fstat(fd_, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path_.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void LockedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
