#include "messaging/DebugAsyncSender.h"

#include <chrono>
#include <thread>

#include "runtime/AutoLock.h"

namespace QivLog {
namespace {
constexpr auto kIdleRest = std::chrono::milliseconds(10);
}

DebugAsyncSender::DebugAsyncSender(Sender* target) : target_(target) {
  if (target_ != nullptr) target_->AddRef();
}

DebugAsyncSender::~DebugAsyncSender() {
  Clear();
  Stop(0);
  Clear();  // what a send in progress left behind cannot be queued any more, but be sure
  if (target_ != nullptr) target_->Release();
}

int DebugAsyncSender::Enqueue(CNetObject* object, bool toFront) {
  if (object == nullptr) return 1;
  object->AddRef();
  bool start = false;
  {
    AutoLock guard(queueLock_);
    if (toFront) {
      queue_.push_front(object);
    } else {
      queue_.push_back(object);
    }
    start = !threadStarted_;
    threadStarted_ = true;
  }
  if (start && Create(CREATE_SUSPENDED, 0, nullptr) != 0) Resume();
  return 1;
}

void DebugAsyncSender::Clear() {
  std::deque<CNetObject*> dropped;
  {
    AutoLock guard(queueLock_);
    dropped.swap(queue_);
  }
  for (CNetObject* object : dropped) object->Release();
}

std::size_t DebugAsyncSender::QueueLength() const {
  AutoLock guard(queueLock_);
  return queue_.size();
}

CNetObject* DebugAsyncSender::TakeHead() {
  AutoLock guard(queueLock_);
  if (queue_.empty()) return nullptr;
  CNetObject* head = queue_.front();
  queue_.pop_front();
  return head;
}

int DebugAsyncSender::Run() {
  {
    AutoLock guard(sendLock_);
    if (CNetObject* object = TakeHead()) {
      if (target_ != nullptr) target_->Send(object);
      object->Release();
    }
  }
  if (QueueLength() == 0 && !IsStopRequested()) std::this_thread::sleep_for(kIdleRest);
  return 1;
}

}  // namespace QivLog
