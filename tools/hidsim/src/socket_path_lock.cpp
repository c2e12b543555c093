/*
 * Takes an exclusive flock on "<socket>.lock". It opens or creates the file, tries a non-blocking
 * lock, and once held, checks by device and inode that the locked file is still the one at the
 * path. Otherwise it closes and retries every 5 ms for up to five seconds. The destructor removes
 * the file before closing it, so the file exists only while locked.
 */
#include "socket_path_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace hidsim {

SocketPathLock::SocketPathLock(const std::string& socket_path) : path_(socket_path + ".lock") {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    // O_NOFOLLOW refuses a symbolic link at the path; the mode is owner read and write.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd_ < 0) {
      error_ = "lock " + path_ + ": " + std::strerror(errno);
      return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      // Held; still the file the path names, not one its last holder removed?
      struct stat held {};
      struct stat named {};
      // A mismatch means the former holder unlinked the file after it was opened here, so this
      // lock is on a file no longer named and the loop retries.
      if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        return;
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = "lock " + path_ + ": " + std::strerror(errno);
      Close();
      return;
    }
    Close();
    if (std::chrono::steady_clock::now() >= give_up) {
      error_ = "timed out waiting for " + path_ + " (another server is starting on this socket)";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

SocketPathLock::~SocketPathLock() {
  if (fd_ >= 0) {
    ::unlink(path_.c_str());
    Close();
  }
}

void SocketPathLock::Close() {
  ::close(fd_);
  fd_ = -1;
}

}  // namespace hidsim
