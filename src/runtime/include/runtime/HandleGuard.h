#pragma once
// Owner of one kernel-object handle. Both null and INVALID_HANDLE_VALUE mean "no handle"; a closed guard
// holds INVALID_HANDLE_VALUE. Attach does not close the handle held before (its owner must).
#include <platform/kernel_objects.h>

class HandleGuard {
 public:
  explicit HandleGuard(platform::HANDLE handle = platform::INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~HandleGuard() { Close(); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;

  platform::HANDLE Get() const { return handle_; }
  bool IsValid() const { return handle_ != nullptr && handle_ != platform::INVALID_HANDLE_VALUE; }
  // Stores `handle`; whether it is valid.
  bool Attach(platform::HANDLE handle);
  // 1 when a valid handle was closed, else 0.
  int Close();

 private:
  platform::HANDLE handle_;
};

namespace qivmisc {
using ::HandleGuard;
}
