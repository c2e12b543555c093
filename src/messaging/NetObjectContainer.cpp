#include "messaging/NetObjectContainer.h"

#include "runtime/AutoLock.h"

// Declared for its name only: it has no stream form and cannot be created by name.
constinit const platform::RuntimeClass CNetObjectContainer::kClass{"CNetObjectContainer", 0xFFFF, false,
                                                                   &CNetObject::kClass, nullptr};

CNetObjectContainer::~CNetObjectContainer() = default;

int CNetObjectContainer::Put(CNetObject* object) {
  if (object == nullptr) return 0;
  AutoLock guard(lock_);
  if (IsClosed()) return 0;
  held_ = object;  // a reference of its own; the object held before is released
  return 1;
}

void CNetObjectContainer::Close(std::int32_t value) {
  AutoLock guard(lock_);
  if (value != 0) closed_.store(value);
  held_.reset();
}

CNetObject* CNetObjectContainer::Take() {
  AutoLock guard(lock_);
  return held_.detach();
}
