/*
 * Forks a child that takes an exclusive flock on the named-object lock file and keeps it until the
 * parent closes the release pipe; the parent reads one byte from the ready pipe to learn whether
 * the lock is held.
 */
#include "object_lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

ObjectLockHolder::ObjectLockHolder() {
  const char* prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  const std::string path = "/dev/shm/" + std::string(prefix != nullptr ? prefix : "vantorel.") + "%lock";
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The lock's file may be removed by the last holder of an empty namespace between the open and the
    // lock: the lock then counts only on the file the name leads to.
    char held = '0';
    // Up to 100 attempts, each retried when the locked file is no longer the one the path names.
    for (int attempt = 0; attempt < 100 && held == '0'; ++attempt) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      // An open or lock failure stops trying, and the child reports '0'.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) break;
      struct stat locked {};
      struct stat named {};
      if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
          locked.st_dev == named.st_dev) {
        held = '1';
      } else {
        ::close(fd);
      }
    }
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    char ignored = 0;
    // The read returns 0 once the parent closes the write end, or 1 when a byte comes; only errors
    // retry.
    while (::read(release[0], &ignored, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char held = '0';
  // A failed fork or a child that wrote nothing leaves held_ false.
  if (pid_ > 0 && ::read(ready[0], &held, 1) == 1) held_ = held == '1';
  ::close(ready[0]);
}

ObjectLockHolder::~ObjectLockHolder() {
  Release();
}

void ObjectLockHolder::Release() {
  if (release_ >= 0) ::close(release_);
  release_ = -1;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  held_ = false;
}
