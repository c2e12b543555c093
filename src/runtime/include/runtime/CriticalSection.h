#pragma once
// The lock used almost everywhere: recursive for its owning thread, no time-out. Only the thread that
// entered it leaves it: Unlock by any other thread answers false (errno EPERM) and leaves the lock as it is.
// A section whose owner ended while inside it stays held (see LockOwnership).
#include <cstdint>
#include <mutex>

#include "runtime/LockOwnership.h"
#include "runtime/SyncObject.h"

namespace qivmisc {

class CriticalSection : public SyncObject {
 public:
  CriticalSection() = default;
  ~CriticalSection() override = default;

  std::uint32_t Lock() override;
  bool Unlock() override;
  virtual void Enter();
  virtual void Leave();

  // The same without virtual dispatch.
  void EnterSection();
  // False, errno EPERM, when the caller is not inside the section.
  bool LeaveSection();

 private:
  std::mutex section_;
  LockOwnership ownership_;
};

}  // namespace qivmisc
