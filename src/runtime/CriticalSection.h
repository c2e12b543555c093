#pragma once
// The lock used almost everywhere: recursive for its owning thread, no time-out. A lock held only for a few
// instructions at a time may be given a spin count: a thread that finds it taken tries again that many times
// before it sleeps, which spares it the cost of sleeping and being woken.
#include <cstdint>
#include <mutex>

#include "runtime/SyncObject.h"

namespace qivmisc {

class CriticalSection : public SyncObject {
 public:
  CriticalSection() = default;
  explicit CriticalSection(std::uint32_t spinCount) : spinCount_(spinCount) {}
  ~CriticalSection() override = default;

  std::uint32_t Lock() override;
  bool Unlock() override;
  virtual void Enter();
  virtual void Leave();

  // The same without virtual dispatch.
  void EnterSection() {
    if (spinCount_ == 0 || !TrySpinning()) section_.lock();
  }
  void LeaveSection() { section_.unlock(); }

 private:
  bool TrySpinning();

  const std::uint32_t spinCount_ = 0;
  std::recursive_mutex section_;
};

}  // namespace qivmisc
