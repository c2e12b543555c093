#pragma once
// The lock used almost everywhere: recursive for its owning thread, no time-out.
#include <mutex>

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
  void EnterSection() { section_.lock(); }
  void LeaveSection() { section_.unlock(); }

 private:
  std::recursive_mutex section_;
};

}  // namespace qivmisc
