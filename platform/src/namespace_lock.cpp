#include "namespace_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "object_names.h"

namespace platform::detail {
namespace {

constexpr const char* kSharedMemoryFolder = "/dev/shm";

std::atomic<std::uint32_t> g_wait{5000};

// Whether `fd` is still the file that `name` leads to: a holder that found the namespace empty may have
// removed it while this process waited for its lock.
bool StillNamed(int fd, const std::string& name) {
  struct stat held {};
  struct stat named {};
  const std::string path = std::string(kSharedMemoryFolder) + name;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

void NamespaceLock::SetWait(std::uint32_t milliseconds) {
  g_wait.store(milliseconds);
}

std::uint32_t NamespaceLock::Wait() {
  return g_wait.load();
}

NamespaceLock::NamespaceLock(const std::string& prefix) : prefix_(prefix), name_(NamespaceLockName(prefix)) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(g_wait.load());
  auto pause = std::chrono::microseconds(100);
  while (true) {
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool locked = false;
    while (true) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    if (locked && StillNamed(fd, name_)) {
      fd_ = fd;
      return;
    }
    const int error = locked ? ETIMEDOUT : (errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    ::close(fd);
    if (!locked || Clock::now() >= deadline) {
      errno = error;
      return;
    }
  }
}

NamespaceLock::~NamespaceLock() {
  if (fd_ < 0) return;
  const int error = errno;
  if (!NamespaceInUse()) ::shm_unlink(name_.c_str());
  // Let go explicitly: a child forked meanwhile by another thread shares this open file, and closing only
  // this descriptor would leave the namespace locked for as long as that child lives.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  errno = error;
}

bool NamespaceLock::NamespaceInUse() const {
  DIR* folder = ::opendir(kSharedMemoryFolder);
  if (folder == nullptr) return true;
  const char* own = name_.c_str() + 1;
  bool used = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strncmp(entry->d_name, prefix_.c_str(), prefix_.size()) == 0 &&
        std::strcmp(entry->d_name, own) != 0) {
      used = true;
      break;
    }
  }
  ::closedir(folder);
  return used;
}

}  // namespace platform::detail
