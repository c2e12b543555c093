// Pushes per second through the asynchronous sender into a target that only counts, with 1 and 4 pushing
// threads, beside the same objects sent straight to that target on the pushing thread.
//
// Each pushing thread waits for its objects to arrive after every batch of kBatch pushes, so the figure is
// the delivered rate and the queue stays far below its 4000-object bound (an overflow would drop objects).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "messaging/AsyncSender.h"
#include "messaging/NetObject.h"
#include "messaging/Sender.h"

namespace {

constexpr std::int64_t kBatch = 256;

// An object that tells its pushing thread it arrived.
class Item : public CNetObject {
 public:
  explicit Item(std::atomic<std::int64_t>& delivered) : delivered_(delivered) {}
  void Arrived() { delivered_.fetch_add(1, std::memory_order_release); }

 private:
  std::atomic<std::int64_t>& delivered_;
};

class CountingSender : public Sender {
 public:
  int Send(CNetObject* object) override {
    static_cast<Item*>(object)->Arrived();
    return 1;
  }
};

CountingSender& Target() {
  static CountingSender* const target = new CountingSender;  // lives as long as the process
  return *target;
}

// One sender for every run, stopped at the end of the process.
class SharedSender {
 public:
  SharedSender() : sender_(new AsyncSender(&Target(), 0)) {}
  ~SharedSender() {
    sender_->Stop();
    sender_->Release();
  }
  AsyncSender& Get() { return *sender_; }

 private:
  AsyncSender* sender_;
};

AsyncSender& Shared() {
  static SharedSender shared;
  return shared.Get();
}

void WaitDelivered(const std::atomic<std::int64_t>& delivered, std::int64_t pushed) {
  while (delivered.load(std::memory_order_acquire) < pushed) std::this_thread::yield();
}

void BM_AsyncSenderPush(benchmark::State& state) {
  AsyncSender& sender = Shared();
  std::atomic<std::int64_t> delivered{0};
  std::int64_t pushed = 0;
  for (auto _ : state) {
    sender.Push(new Item(delivered), 0);
    if (++pushed % kBatch == 0) WaitDelivered(delivered, pushed);
  }
  WaitDelivered(delivered, pushed);
  state.SetItemsProcessed(pushed);
}

// Baseline: the same allocation, send and release on the pushing thread, no queue and no thread switch.
void BM_DirectSend(benchmark::State& state) {
  CountingSender& target = Target();
  std::atomic<std::int64_t> delivered{0};
  std::int64_t sent = 0;
  for (auto _ : state) {
    auto* item = new Item(delivered);
    target.Send(item);
    item->Release();
    ++sent;
  }
  state.SetItemsProcessed(sent);
}

BENCHMARK(BM_AsyncSenderPush)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DirectSend)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
