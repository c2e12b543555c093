#include "runtime/AutoLock.h"

AutoLock::AutoLock(qivmisc::SyncObject* object) : object_(object) {
  Lock();
}

AutoLock::~AutoLock() {
  if (held_) Unlock();
}

void AutoLock::Lock() {
  if (object_ == nullptr) return;
  object_->Lock();
  held_ = true;
}

void AutoLock::Unlock() {
  // Only the guard's own hold: a second Unlock must not release a hold taken outside the guard.
  if (object_ == nullptr || !held_) return;
  object_->Unlock();
  held_ = false;
}
