#pragma once
// The storage of a kernel object: a header page followed by the object's payload, in POSIX shared memory
// under an encoded name, or in anonymous shared memory for an unnamed object.
//
// Lifetime follows the Windows rule: the object lives while any handle holds it. Every holder keeps the
// segment's descriptor with a shared flock; the last holder to leave (one granted an exclusive flock) removes
// the name, and a name whose segment nobody holds any more (all holders crashed) counts as absent and is
// removed by the next opener. A lock the kernel still keeps for a process that ended counts for nothing
// unless a running process has the file open. The first named object of a process also removes every such
// segment left under other names. All check-then-act steps run under the lock of the object-name prefix
// (namespace_lock.h). A process that ends normally removes the names it was the last to hold. A fork shares
// every hold between parent and child (a flock belongs to the open file); neither process tests an object
// through a shared hold: it first makes a hold of its own, when it closes, asks or ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace platform::detail {

enum class ObjectKind : std::uint32_t { kEvent = 1, kMutex = 2, kMapping = 3 };

class SharedSegment {
 public:
  enum class Mode { kOpenOnly, kCreateOrOpen };

  // Opens the segment of the object `name` (a Windows name), creating it in kCreateOrOpen mode: `initialize`
  // then fills the zeroed payload before any other process can see it. `existed` tells whether it was there.
  // Null on failure, with errno: ENOENT (absent), EINVAL (name taken by another kind, or unusable), others.
  static std::unique_ptr<SharedSegment> Open(const std::string& name, ObjectKind kind,
                                             std::uint64_t payloadSize, Mode mode, bool& existed,
                                             const std::function<void(void*)>& initialize);
  // Storage for an unnamed object, private to this handle.
  static std::unique_ptr<SharedSegment> Anonymous(ObjectKind kind, std::uint64_t payloadSize,
                                                  const std::function<void(void*)>& initialize);

  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  void* Payload() const;
  std::uint64_t PayloadSize() const { return payloadSize_; }
  // Whether a handle other than this one, in any process, holds the object.
  bool IsHeldByOthers();

  // At a normal exit: removes the name of every segment this process opened and nobody else holds, as the
  // end of the process closes its handles. Its mappings stay, so threads still running go on safely.
  static void RemoveNamesNobodyElseHolds();
  // Removes the segments of this process's object-name prefix that no running process holds any more (their
  // holders were killed), as the next opener would.
  static void RemoveAbandoned();

 private:
  SharedSegment(std::string prefix, std::string sharedName, int fd, void* base, std::size_t length,
                std::uint64_t payloadSize, std::uint64_t forks);
  // Whether the segment's name still leads to this segment's file.
  bool StillNamed() const;
  // Whether fd_ is a hold of this process alone: no fork since its open file was made.
  bool HoldIsOwn() const;
  // Makes fd_ a hold of this process alone when a fork may share it: a new open file with a shared lock,
  // mapped in place of the old one when `remap`, and the shared descriptor closed. False (the shared hold
  // kept) when none can be made now. Runs under the namespace lock and the lock of the live segments.
  bool MakeHoldOwn(bool remap);

  std::string prefix_;      // the namespace the segment was named in
  std::string sharedName_;  // empty for an unnamed object
  int fd_;
  void* base_;
  std::size_t length_;
  std::uint64_t payloadSize_;
  // How many forks this process had gone through (as parent or child) when fd_'s open file was made: when
  // more have happened since, another process may share the hold.
  std::uint64_t holdForks_;
  bool closing_ = false;  // the destructor runs: base_ is, or is about to be, unmapped (under the live mutex)
};

}  // namespace platform::detail
