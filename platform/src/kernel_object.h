#pragma once
// What one handle refers to: the handle's own hold on an object's storage, plus the operations of its kind.
// Closing the handle marks the object closed; calls still running on it keep it alive until they return,
// and a wait in progress ends with a failure instead of touching released memory.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <platform/kernel_objects.h>

#include "shared_segment.h"

namespace platform::detail {

class KernelObject {
 public:
  explicit KernelObject(std::unique_ptr<SharedSegment> segment) : segment_(std::move(segment)) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  virtual ObjectKind Kind() const = 0;

  // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
  virtual std::uint32_t Wait(std::uint32_t) {
    errno = EINVAL;
    return WAIT_FAILED;
  }

  // Marks the handle closed and lets its waiters go.
  void Close() {
    closed_.store(true);
    WakeWaiters();
  }
  bool IsClosed() const { return closed_.load(); }

  SharedSegment& Segment() const { return *segment_; }

 protected:
  virtual void WakeWaiters() {}
  // Keeps the storage mapped for the rest of the process's life instead of releasing it.
  void KeepSegmentForever();

 private:
  std::unique_ptr<SharedSegment> segment_;
  std::atomic<bool> closed_{false};
};

}  // namespace platform::detail
