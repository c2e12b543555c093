#pragma once
// An event: a binary signalled state in shared memory that waiters sleep on with a futex (not a private one,
// so that waiters in every process that maps it are woken). Manual-reset events stay signalled until
// reset; an auto-reset event is consumed by the one waiter that takes it. No lock is held at any time, so a
// process dying mid-wait leaves nothing inconsistent.
#include <memory>
#include <string>

#include "kernel_object.h"

namespace platform::detail {

class EventObject : public KernelObject {
 public:
  // Creates or opens the event `name` (unnamed when empty); the reset mode and initial state apply to a new
  // event only.
  static std::unique_ptr<EventObject> Create(const std::string& name, bool manualReset, bool initialState,
                                             bool& existed);
  static std::unique_ptr<EventObject> Open(const std::string& name);

  ObjectKind Kind() const override { return ObjectKind::kEvent; }
  std::uint32_t Wait(std::uint32_t milliseconds) override;

  void Set();
  void Reset();
  bool Peek() const;

 private:
  struct State;

  using KernelObject::KernelObject;
  State& state() const;
  bool TryTake();
  void WakeWaiters() override;
};

}  // namespace platform::detail
