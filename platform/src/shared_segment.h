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
// (namespace_lock.h). A process that ends normally removes the names it was the last to hold. A child forked
// without exec holds what it inherited on its own: a lock taken for it before the fork, so that neither
// process can mistake the other's hold for its own.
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
  bool IsHeldByOthers() const;

  // At a normal exit: removes the name of every segment this process opened and nobody else holds, as the
  // end of the process closes its handles. Its mappings stay, so threads still running go on safely.
  static void RemoveNamesNobodyElseHolds();
  // Removes the segments of this process's object-name prefix that no running process holds any more (their
  // holders were killed), as the next opener would.
  static void RemoveAbandoned();

 private:
  SharedSegment(std::string prefix, std::string sharedName, int fd, void* base, std::size_t length,
                std::uint64_t payloadSize);
  // Whether the segment's name still leads to this segment's file.
  bool StillNamed() const;

  std::string prefix_;      // the namespace the segment was named in
  std::string sharedName_;  // empty for an unnamed object
  int fd_;
  void* base_;
  std::size_t length_;
  std::uint64_t payloadSize_;
  // The process whose hold fd_ is; a forked child that could not get a hold of its own shares its parent's
  // and never tests or removes the segment.
  pid_t opener_;
  int childFd_ = -1;  // between a fork's preparation and its end: the hold made for the child

  friend struct ForkHolds;
};

}  // namespace platform::detail
