#include "messaging/NetObjectContainer.h"

#include "runtime/AutoLock.h"

// Declared for its name only: it has no stream form and cannot be created by name.
constinit const platform::RuntimeClass CNetObjectContainer::kClass{"CNetObjectContainer", 0xFFFF, false,
                                                                   &CNetObject::kClass, nullptr};

CNetObjectContainer::~CNetObjectContainer() {
  if (held_ != nullptr) held_->Release();
}

int CNetObjectContainer::Put(CNetObject* object) {
  if (object == nullptr) return 0;
  AutoLock guard(lock_);
  if (IsClosed()) return 0;
  object->AddRef();
  CNetObject* const previous = held_;
  held_ = object;
  if (previous != nullptr) previous->Release();
  return 1;
}

void CNetObjectContainer::Close(std::int32_t value) {
  AutoLock guard(lock_);
  if (value != 0) closed_.store(value);
  CNetObject* const previous = held_;
  held_ = nullptr;
  if (previous != nullptr) previous->Release();
}

CNetObject* CNetObjectContainer::Take() {
  AutoLock guard(lock_);
  CNetObject* const object = held_;
  held_ = nullptr;
  return object;
}
