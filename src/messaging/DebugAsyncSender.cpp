#include "messaging/DebugAsyncSender.h"

#include <chrono>
#include <thread>

#include "runtime/AutoLock.h"

namespace QivLog {
namespace {
constexpr auto kIdleRest = std::chrono::milliseconds(10);
}

DebugAsyncSender::DebugAsyncSender(Sender* target) : target_(target) {}

DebugAsyncSender::~DebugAsyncSender() {
  Clear();
  Stop(0);
  Clear();  // what a send in progress left behind cannot be queued any more, but be sure
  // The target is released with the members, after the thread ended.
}

int DebugAsyncSender::Enqueue(CNetObject* object, bool toFront) {
  if (object == nullptr) return 1;
  NetObjectPtr held(object);
  bool start = false;
  {
    AutoLock guard(queueLock_);
    if (toFront) {
      queue_.push_front(std::move(held));
    } else {
      queue_.push_back(std::move(held));
    }
    start = !threadStarted_;
    threadStarted_ = true;
  }
  if (start && Create(CREATE_SUSPENDED, 0, nullptr) != 0) Resume();
  return 1;
}

void DebugAsyncSender::Clear() {
  std::deque<NetObjectPtr> dropped;  // released outside the lock
  AutoLock guard(queueLock_);
  dropped.swap(queue_);
}

std::size_t DebugAsyncSender::QueueLength() const {
  AutoLock guard(queueLock_);
  return queue_.size();
}

NetObjectPtr DebugAsyncSender::TakeHead() {
  AutoLock guard(queueLock_);
  if (queue_.empty()) return nullptr;
  NetObjectPtr head = std::move(queue_.front());
  queue_.pop_front();
  return head;
}

int DebugAsyncSender::Run() {
  {
    AutoLock guard(sendLock_);
    if (const NetObjectPtr object = TakeHead()) {
      if (target_) target_->Send(object.get());
    }
  }
  if (QueueLength() == 0 && !IsStopRequested()) std::this_thread::sleep_for(kIdleRest);
  return 1;
}

}  // namespace QivLog
