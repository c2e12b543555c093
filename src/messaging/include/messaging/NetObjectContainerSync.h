#pragma once
// CNetObjectContainerSync: the one-object slot as a one-place mailbox. Put waits until the slot is free and
// Take until it holds an object, so one producer and one consumer pass objects one at a time, in order.
//
// The free/full state and its waits share one mutex and condition variable: the wait and the put (or take)
// that follows it are one step, so two producers can never both pass the wait and overwrite each other's
// object. Closing the holder with a non-zero value (through Close or SetClosedValue) wakes every waiter: a
// closed holder refuses puts at once, and a take on a closed, empty holder answers null at once.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "messaging/NetObjectContainer.h"

class CNetObjectContainerSync : public CNetObjectContainer {
 public:
  static const platform::RuntimeClass kClass;  // "CNetObjectContainerSync", not creatable by name

  CNetObjectContainerSync() = default;
  ~CNetObjectContainerSync() override = default;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }

  // Waits without limit for a free slot (not on a closed holder), then puts as the plain holder does. The
  // slot counts as full afterwards whatever the result, so a waiting Take wakes.
  int Put(CNetObject* object) override;
  // Empties the slot as the plain holder does; it is free afterwards.
  void Close(std::int32_t value) override;
  // Waits without limit for a full slot (or a closed holder), then takes as the plain holder does.
  CNetObject* Take() override;
  // Stores the closed value as the plain holder does and wakes every waiter, so that a non-zero value
  // ends a waiting Take and Put as Close does; the held object stays.
  void SetClosedValue(std::int32_t value) override;

 private:
  std::mutex stateLock_;
  std::condition_variable changed_;
  bool full_ = false;
};
