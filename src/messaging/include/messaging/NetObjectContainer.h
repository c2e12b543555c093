#pragma once
// CNetObjectContainer: a locked slot holding at most one net object, for handing an object from one thread to
// another. The slot keeps one reference of the object it holds. Closing it with a non-zero value makes it
// refuse further objects. A net object itself, but not serialisable: it never travels.
#include <atomic>
#include <cstdint>

#include "messaging/CountedHandles.h"
#include "messaging/NetObject.h"
#include "runtime/CriticalSection.h"

class CNetObjectContainer : public CNetObject {
 public:
  static const platform::RuntimeClass kClass;  // "CNetObjectContainer", not creatable by name

  CNetObjectContainer() = default;
  CNetObjectContainer(const CNetObjectContainer&) = delete;
  CNetObjectContainer& operator=(const CNetObjectContainer&) = delete;
  // Releases the held object.
  ~CNetObjectContainer() override;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }

  // Holds `object` with a reference of its own, releasing the object held before: 1. A closed holder and a
  // null object are refused: 0, and nothing is kept.
  virtual int Put(CNetObject* object);
  // Releases the held object, if any. A non-zero value closes the holder; 0 leaves its state as it was.
  virtual void Close(std::int32_t value);
  // Hands the held object over together with its reference and leaves the slot empty; null when empty.
  virtual CNetObject* Take();

  // Stores the closed value without the lock and without touching the held object.
  virtual void SetClosedValue(std::int32_t value) { closed_.store(value); }

 protected:
  bool IsClosed() const { return closed_.load() != 0; }

 private:
  NetObjectPtr held_;
  qivmisc::CriticalSection lock_;
  std::atomic<std::int32_t> closed_{0};
};
