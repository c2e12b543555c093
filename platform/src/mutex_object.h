#pragma once
// A mutex: a robust, recursive, process-shared mutex in shared memory. It is owned by a thread; when its
// owner ends (thread exit, process crash, SIGKILL) while holding it, the next waiter takes it and is told it
// was abandoned.
//
// A handle closed while a thread of this process still owns the mutex through it keeps its storage mapped:
// the owning thread's list of robust mutexes still points into it, and unmapping it would make later mutex
// operations of that thread touch released memory.
#include <memory>
#include <string>

#include "kernel_object.h"

namespace platform::detail {

class MutexObject : public KernelObject {
 public:
  // Creates or opens the mutex `name` (unnamed when empty). `initialOwner` takes a newly created mutex.
  static std::unique_ptr<MutexObject> Create(const std::string& name, bool initialOwner, bool& existed);
  static std::unique_ptr<MutexObject> Open(const std::string& name);

  ~MutexObject() override;

  ObjectKind Kind() const override { return ObjectKind::kMutex; }
  std::uint32_t Wait(std::uint32_t milliseconds) override;
  // False (errno EPERM) when the calling thread does not own the mutex.
  bool Release();

  struct State;  // the layout in shared memory

 private:
  using KernelObject::KernelObject;
  State& state() const;
  std::uint32_t TryOnce(int result);

  std::atomic<long> holds_{0};  // acquisitions through this handle not yet released
};

}  // namespace platform::detail
