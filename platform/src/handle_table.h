#pragma once
// The process's handles: pointer-sized values (never null or INVALID_HANDLE_VALUE) that stand for kernel
// objects. A call looks its handle up and holds the object while it runs, so CloseHandle from another thread
// cannot free it under the call. A fork hands the child a free table: the table is locked across the fork, so
// that no other thread is inside it then, and let go in parent and child.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <platform/kernel_objects.h>

#include "fork_handlers.h"
#include "kernel_object.h"

namespace platform::detail {

class HandleTable {
 public:
  static HandleTable& Instance();

  HANDLE Insert(std::shared_ptr<KernelObject> object);
  // Null (errno EBADF) for an unknown handle.
  std::shared_ptr<KernelObject> Find(HANDLE handle) const;
  // Takes the handle out of the table; null (errno EBADF) for an unknown handle.
  std::shared_ptr<KernelObject> Remove(HANDLE handle);

 private:
  HandleTable() = default;
  // Made once, by the one maker of the layer's process-wide tables.
  template <class Table, std::mutex Table::*Lock>
  friend Table& TableHeldAcrossForks();

  mutable std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
  std::uintptr_t next_ = 0x1000;
};

}  // namespace platform::detail
