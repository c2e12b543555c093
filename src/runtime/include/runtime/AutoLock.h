#pragma once
// Scope guard over any SyncObject: locks at construction and unlocks at destruction while it holds the lock.
// Unlock releases early, and only while the guard holds the lock: a second Unlock leaves alone a hold taken
// outside the guard. Lock takes the lock again. Lock while already held locks once more, and the destructor
// still unlocks only once.
#include "runtime/SyncObject.h"

class AutoLock {
 public:
  explicit AutoLock(qivmisc::SyncObject& object) : AutoLock(&object) {}
  // A null object makes a guard that locks nothing.
  explicit AutoLock(qivmisc::SyncObject* object);
  ~AutoLock();
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

  void Lock();
  void Unlock();
  bool IsHeld() const { return held_; }

 private:
  qivmisc::SyncObject* object_;
  bool held_ = false;
};

namespace qivmisc {
using ::AutoLock;
}
