/*
 * Turns the single-slot container into a blocking one: Put waits while the slot is full and Take
 * waits while it is empty. Both return early once the container is closed. full_ and every call
 * into the base run under stateLock_, and each change wakes all waiters through changed_.
 */
#include "messaging/NetObjectContainerSync.h"

constinit const platform::RuntimeClass CNetObjectContainerSync::kClass{
    "CNetObjectContainerSync", 0xFFFF, false, &CNetObjectContainer::kClass, nullptr};

int CNetObjectContainerSync::Put(CNetObject* object) {
  std::unique_lock<std::mutex> guard(stateLock_);
  changed_.wait(guard, [this] { return !full_ || IsClosed(); });
  const int result = CNetObjectContainer::Put(object);
  full_ = true;
  guard.unlock();
  changed_.notify_all();
  return result;
}

void CNetObjectContainerSync::Close(std::int32_t value) {
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    CNetObjectContainer::Close(value);
    full_ = false;
  }
  changed_.notify_all();
}

CNetObject* CNetObjectContainerSync::Take() {
  std::unique_lock<std::mutex> guard(stateLock_);
  // When the wait ends because of a close, this returns whatever the base still holds, which may
  // be null.
  changed_.wait(guard, [this] { return full_ || IsClosed(); });
  CNetObject* const object = CNetObjectContainer::Take();
  full_ = false;
  guard.unlock();
  changed_.notify_all();
  return object;
}

void CNetObjectContainerSync::SetClosedValue(std::int32_t value) {
  {
    // Under the state lock: a waiter between its check and its sleep would miss the wake-up.
    std::lock_guard<std::mutex> guard(stateLock_);
    CNetObjectContainer::SetClosedValue(value);
  }
  changed_.notify_all();
}
