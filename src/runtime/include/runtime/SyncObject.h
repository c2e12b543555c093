#pragma once
// The lock interface of the runtime and messaging libraries: AutoLock and every owner of a lock work with any
// implementation. The base itself locks nothing.
#include <cstdint>

namespace qivmisc {

class SyncObject {
 public:
  SyncObject() = default;
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;
  virtual ~SyncObject() = default;

  // Takes the lock; 0 (WAIT_OBJECT_0) when it is held.
  virtual std::uint32_t Lock() { return 0; }
  // Releases the lock; false when the caller did not hold it.
  virtual bool Unlock() { return true; }
};

}  // namespace qivmisc
