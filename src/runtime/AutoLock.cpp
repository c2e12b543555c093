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
  if (object_ == nullptr) return;
  object_->Unlock();
  held_ = false;
}
