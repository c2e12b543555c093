#pragma once
// Another process that holds the named objects' lock of this test's object-name prefix (the exclusive
// `flock` on /dev/shm/<prefix>%lock), as a process stalled inside a named-object call would: every
// creation, opening or close of a named object waits for it and times out while it is held.
#include <sys/types.h>

class ObjectLockHolder {
 public:
  // Forks the holder and waits until it holds the lock; Held() tells whether it does.
  ObjectLockHolder();
  // Lets go when still holding, and reaps the holder.
  ~ObjectLockHolder();
  ObjectLockHolder(const ObjectLockHolder&) = delete;
  ObjectLockHolder& operator=(const ObjectLockHolder&) = delete;

  bool Held() const { return held_; }
  // The holder lets go of the lock and ends; returns once it has ended.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the holder ends when this pipe's write end closes
  bool held_ = false;
};
