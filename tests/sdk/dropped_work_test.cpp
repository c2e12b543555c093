// Work dropped before it ran: a synchronous caller waiting on it is released with failure, an
// asynchronous completion handler hears nothing. Each case drops the work in one of the ways a board
// can: its channel is released first, its worker ends while it is queued, or it is queued too late.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "ChannelOperation.h"
#include "Operation.h"
#include "SyncOperationHandlerImpl.h"
#include "Worker.h"
#include "wait_support.h"

namespace sdktest {
namespace {

using Dravo::IAsyncOperationHandler;
using Dravo::SyncOperationHandlerImpl;
using Dravo::Worker;

// A channel object as the work sees it: held by its board, and weakly by its queued work.
struct StandInChannel {};

class CountingCompletion : public IAsyncOperationHandler {
 public:
  virtual ~CountingCompletion() = default;
  void OnComplete(Dravo::IAsyncOperationResult&) override { ++calls; }
  std::atomic<int> calls{0};
};

// A worker, a gate to occupy it, and the work under test.
struct Scene {
  ~Scene() { gate.Open(); }  // a failed case must not leave the worker held

  // Occupies the worker until the gate opens.
  void block() {
    worker->post([this] { gate.Hold(); });
    ASSERT_TRUE(gate.WaitUntilHeld());
  }
  void queueBoardWork(IAsyncOperationHandler* completion) {
    Dravo::PostOperation(*worker, completion, [this, completion] {
      Dravo::RunOperation(
          completion, [this] { ran = true; }, nullptr);
    });
  }
  void queueChannelWork(IAsyncOperationHandler* completion) {
    Dravo::QueueChannelOperation<StandInChannel>(*worker, channel, completion,
                                                 [this](StandInChannel&) { ran = true; });
  }

  Gate gate;
  std::unique_ptr<Worker> worker = std::make_unique<Worker>();
  std::shared_ptr<StandInChannel> channel = std::make_shared<StandInChannel>();
  std::atomic<bool> ran{false};
};

struct DropCase {
  const char* name;
  std::function<void(Scene&, IAsyncOperationHandler*)> queue;
  // Sees to it that the queued work never runs; the drop is complete when it returns.
  std::function<void(Scene&)> drop;
};

std::vector<DropCase> DropCases() {
  return {
      {"channel released before its work ran",
       [](Scene& s, IAsyncOperationHandler* c) {
         s.block();
         s.queueChannelWork(c);
       },
       [](Scene& s) {
         s.channel.reset();
         s.gate.Open();
         s.worker->finish();
       }},
      {"still queued when its worker ends",
       [](Scene& s, IAsyncOperationHandler* c) {
         s.block();
         s.queueBoardWork(c);
       },
       [](Scene& s) {
         s.worker->stop();
         s.gate.Open();
         s.worker.reset();
       }},
      {"queued after its worker finished",
       [](Scene& s, IAsyncOperationHandler* c) {
         s.worker->finish();
         s.queueBoardWork(c);
       },
       [](Scene&) {}},
  };
}

TEST(SdkDroppedWorkTest, ASynchronousCallerIsReleasedWithFailure) {
  for (const DropCase& c : DropCases()) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // Shared with the waiting thread, which a hang would leave behind.
    auto waiter = std::make_shared<SyncOperationHandlerImpl>(nullptr);
    const unsigned queued = waiter->start([&](IAsyncOperationHandler* completion) {
      c.queue(scene, completion);
      return Dravo::ResultSuccess;
    });
    ASSERT_EQ(queued, Dravo::ResultSuccess);
    c.drop(scene);
    EXPECT_EQ(CallWithin([waiter] { return waiter->wait(); }), std::optional<unsigned>(Dravo::ResultFailure));
    EXPECT_FALSE(scene.ran);
  }
}

TEST(SdkDroppedWorkTest, AnAsynchronousHandlerHearsNothing) {
  for (const DropCase& c : DropCases()) {
    SCOPED_TRACE(c.name);
    Scene scene;
    CountingCompletion completion;
    c.queue(scene, &completion);
    c.drop(scene);
    EXPECT_EQ(completion.calls, 0);
    EXPECT_FALSE(scene.ran);
  }
}

TEST(SdkDroppedWorkTest, WorkThatRanKeepsItsResultAfterTheWorkIsGone) {
  Scene scene;
  SyncOperationHandlerImpl waiter(nullptr);
  waiter.start([&](IAsyncOperationHandler* completion) {
    scene.queueBoardWork(completion);
    return Dravo::ResultSuccess;
  });
  scene.worker->finish();  // the work ran, completed the waiter, and was destroyed
  EXPECT_TRUE(scene.ran);
  EXPECT_EQ(waiter.wait(), Dravo::ResultSuccess);
}

}  // namespace
}  // namespace sdktest
