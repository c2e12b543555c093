#pragma once
// The lock under which the named objects of one namespace (one object-name prefix) are created, opened,
// checked for staleness and removed: an exclusive flock on a file of that namespace's own in the
// shared-memory folder ("<prefix>%lock", a name no object's encoding produces). Only this layer takes it, so
// a process that locks the folder itself, or the objects of another prefix, holds up nobody here; and the
// wait is bounded, so a process that keeps this lock stalls the others for a while at most, then their calls
// fail with ETIMEDOUT.
//
// The file is removed by the holder that finds the namespace without objects, so no namespace leaves it
// behind. A waiter that then gets the lock of the removed file sees that the name no longer leads to it and
// takes the lock of the file that the name now names.
#include <cstdint>
#include <string>

namespace platform::detail {

class NamespaceLock {
 public:
  explicit NamespaceLock(const std::string& prefix);
  ~NamespaceLock();
  NamespaceLock(const NamespaceLock&) = delete;
  NamespaceLock& operator=(const NamespaceLock&) = delete;

  // False when the lock could not be taken in time (errno ETIMEDOUT) or its file cannot be opened.
  bool held() const { return fd_ >= 0; }

  // How long a lock is waited for, in milliseconds (5000 unless set).
  static void SetWait(std::uint32_t milliseconds);
  static std::uint32_t Wait();

 private:
  // Whether the folder holds an entry of this namespace other than the lock's own file.
  bool NamespaceInUse() const;

  std::string prefix_;
  std::string name_;  // "/<prefix>%lock"
  int fd_ = -1;
};

}  // namespace platform::detail
