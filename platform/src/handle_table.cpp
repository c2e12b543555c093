#include "handle_table.h"

#include "fork_handlers.h"

namespace platform::detail {

HandleTable& HandleTable::Instance() {
  // Never destroyed: handles may be closed by threads that outlive static destruction. Its lock is held
  // across every fork: a child forked while another thread was inside a handle call would otherwise find it
  // held by a thread it does not have, and wait for it for good at its first handle call.
  return TableHeldAcrossForks<HandleTable, &HandleTable::mutex_>();
}

namespace {

// Made when the library is loaded, before any thread can fork.
[[maybe_unused]] const bool g_tableReady = (HandleTable::Instance(), true);

}  // namespace

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uintptr_t value = next_;
  next_ += 4;
  objects_.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == objects_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return found->second;
}

std::shared_ptr<KernelObject> HandleTable::Remove(HANDLE handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == objects_.end()) {
    errno = EBADF;
    return nullptr;
  }
  std::shared_ptr<KernelObject> object = std::move(found->second);
  objects_.erase(found);
  return object;
}

}  // namespace platform::detail
