#pragma once
// Sends the logger's lines to one remote viewer on a thread of its own, so that a slow viewer never holds up
// a logging thread. Objects wait in a queue (oldest first); the thread starts with the first object queued
// and sends one object per step, one send at a time. Send failures are not reported: the object is dropped
// either way.
#include <cstddef>
#include <deque>

#include "messaging/CountedHandles.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

namespace QivLog {

class DebugAsyncSender : public Thread {
 public:
  // Holds a reference to `target` for the object's life.
  explicit DebugAsyncSender(Sender* target);
  // Drops what is queued, stops the thread, then releases the target.
  ~DebugAsyncSender() override;

  // Queues `object` (adding a reference) at the head or the tail; starts the thread when it has none yet.
  // Returns 1.
  int Enqueue(CNetObject* object, bool toFront);
  // Drops every queued object.
  void Clear();
  std::size_t QueueLength() const;

 protected:
  // Sends the oldest object, if any; rests 10 ms when the queue is then empty. Returns 1.
  int Run() override;

 private:
  NetObjectPtr TakeHead();

  mutable qivmisc::CriticalSection queueLock_;  // guards queue_ and threadStarted_
  qivmisc::CriticalSection sendLock_;           // one send at a time
  const SenderPtr target_;
  std::deque<NetObjectPtr> queue_;
  bool threadStarted_ = false;
};

}  // namespace QivLog
