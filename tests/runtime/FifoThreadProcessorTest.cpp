/*
 * Tests FifoThreadProcessor, a worker thread that runs posted boost::function tasks in order, and
 * the generic FifoThread<T> beneath it, whose handler gets the lock and the queue. A mutex-guarded
 * Journal records what tasks did, and tests poll it with WaitUntil rather than sleeping; WaitPoint
 * tells a test when another thread is blocked inside Stop. The tests cover ordering around Start,
 * tasks posted by tasks, Stop waiting for running work, tasks posted after Stop, logged failures,
 * concurrent posters, and repeated or concurrent Start and Stop.
 */
#include "runtime/FifoThreadProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using ThreadRoutines::FifoThread;
using ThreadRoutines::FifoThreadProcessor;

// What the tasks did, in the order they did it.
class Journal {
 public:
  void Add(int entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back(entry);
  }
  // Returns a copy under the lock, so tests can read while the worker still adds.
  std::vector<int> Entries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
  }
  bool WaitForSize(std::size_t size) const {
    return relio::test::WaitUntil([&] { return Entries().size() >= size; });
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<int> entries_;
};

TEST(FifoThreadProcessor, TasksPostedBeforeStartRunInOrderAfterIt) {
  Journal journal;
  FifoThreadProcessor worker;
  // The worker's start is entry 0: a task run before it would come first.
  worker.started.connect([&journal](FifoThread<boost::function<void()>>&) { journal.Add(0); });
  for (int i = 1; i <= 5; ++i) worker.Post([&journal, i] { journal.Add(i); });
  // Posting alone must not run anything before Start.
  EXPECT_TRUE(journal.Entries().empty());
  worker.Start();
  ASSERT_TRUE(journal.WaitForSize(6));
  EXPECT_EQ(journal.Entries(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(FifoThreadProcessor, TaskPostedByATaskRunsAfterTheCurrentBatch) {
  Journal journal;
  FifoThreadProcessor worker;
  worker.Post([&] {
    journal.Add(1);
    // Posted while the batch holding 1 and 2 is being handled, so it must come after 2.
    worker.Post([&] { journal.Add(3); });
  });
  worker.Post([&] { journal.Add(2); });
  worker.Start();
  ASSERT_TRUE(journal.WaitForSize(3));
  EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 2, 3}));
}

TEST(FifoThreadProcessor, StopWaitsForTheBatchUnderWay) {
  Journal journal;
  FifoThreadProcessor worker;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocked{false};
  // released is a copy of the shared future; the task marks itself blocked and waits until the
  // test releases it.
  worker.Post([&, released] {
    blocked = true;
    released.wait();
    journal.Add(1);
  });
  worker.Start();
  ASSERT_TRUE(relio::test::WaitUntil([&] { return blocked.load(); }));

  std::atomic<bool> stopped{false};
  relio::test::WaitPoint stopping;
  std::thread stopper([&] {
    stopping.Reach();
    worker.Stop();
    stopped = true;
  });
  // Nothing in Stop sleeps but its wait for the worker.
  ASSERT_TRUE(stopping.WaitUntilBlocked());
  // Stop must still be waiting while the task is blocked.
  EXPECT_FALSE(stopped.load());
  release.set_value();
  stopper.join();
  // Stop returned only after the blocked task finished and recorded 1.
  EXPECT_EQ(journal.Entries(), std::vector<int>{1});
}

TEST(FifoThreadProcessor, TasksQueuedAfterTheWorkerStoppedAreDestroyedUnrun) {
  Journal journal;
  std::atomic<int> starts{0};
  auto worker = std::make_unique<FifoThreadProcessor>();
  worker->started.connect([&starts](FifoThread<boost::function<void()>>&) { ++starts; });
  worker->Start();
  worker->Stop();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  // The task's copy of held is the only owner left after the reset, so watch shows how long the
  // task object lives.
  worker->Post([&journal, held] { journal.Add(1); });
  held.reset();
  EXPECT_FALSE(watch.expired()) << "the queued task is kept until the worker is destroyed";
  worker.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(journal.Entries().empty());
  // Any worker runs OnStart, and the destruction waits for it: the post started none.
  EXPECT_EQ(starts, 1);
}

TEST(FifoThreadProcessor, FailingTasksAreLoggedAndTheNextOneRuns) {
  relio::test::LogCapture log;
  Journal journal;
  FifoThreadProcessor worker;
  worker.Post([] { throw std::runtime_error("broken task"); });
  // Calling an empty boost::function throws, so this counts as the second failure.
  worker.Post(boost::function<void()>());
  worker.Post([] { throw 7; });
  worker.Post([&] { journal.Add(1); });
  worker.Start();
  ASSERT_TRUE(journal.WaitForSize(1));
  EXPECT_EQ(log.Count("[THREAD] FIFO worker task failed: broken task"), 1);
  // Three failures in all, only one of them with the runtime_error's message; the fourth task
  // still runs.
  EXPECT_EQ(log.Count("[THREAD] FIFO worker task failed"), 3);
}

TEST(FifoThreadProcessor, PostsFromManyThreadsRunOnceInEachPostersOrder) {
  static constexpr int kPosters = 4;
  static constexpr int kTasks = 1000;
  Journal journal;
  FifoThreadProcessor worker;
  worker.Start();
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      // Each entry encodes poster and index as p * kTasks + i.
      for (int i = 0; i < kTasks; ++i) worker.Post([&journal, p, i] { journal.Add(p * kTasks + i); });
    });
  }
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(journal.WaitForSize(kPosters * kTasks));
  std::map<int, int> next;
  for (int entry : journal.Entries()) {
    // Decoding each entry checks that every poster's tasks appear once and in its own order; how
    // posters interleave is free.
    const int poster = entry / kTasks;
    EXPECT_EQ(entry % kTasks, next[poster]++) << "poster " << poster;
  }
  EXPECT_EQ(journal.Entries().size(), static_cast<std::size_t>(kPosters * kTasks));
}

// The generic queue with a handler of its own: hands each item to the journal.
using IntQueue = FifoThread<int>;

IntQueue::Handler JournalHandler(Journal& journal, int tag) {
  // Drains the whole queue under the lock it was given; the tag shows which handler ran.
  return [&journal, tag](IntQueue::Lock&, IntQueue::Queue& queue) {
    while (!queue.empty()) {
      journal.Add(tag + queue.front());
      queue.pop_front();
    }
  };
}

TEST(FifoThread, SecondStartWhileRunningKeepsTheFirstHandler) {
  Journal journal;
  IntQueue queue;
  queue.Start(JournalHandler(journal, 100));
  queue.Start(JournalHandler(journal, 200));
  queue.Post(1);
  ASSERT_TRUE(journal.WaitForSize(1));
  // 101, not 201: the second Start while running is ignored.
  EXPECT_EQ(journal.Entries(), std::vector<int>{101});
}

TEST(FifoThread, SignalsOncePerRunAndRestarts) {
  Journal journal;
  IntQueue queue;
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  queue.started.connect([&](IntQueue&) { ++starts; });
  queue.stopped.connect([&](IntQueue&) { ++stops; });

  queue.Start(JournalHandler(journal, 0));
  queue.Post(1);
  ASSERT_TRUE(journal.WaitForSize(1));
  queue.Stop();
  // A second Stop signals nothing more.
  queue.Stop();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);

  // Posted while stopped, the item waits and is handled by the new handler: 10 + 2 gives 12.
  queue.Post(2);
  queue.Start(JournalHandler(journal, 10));
  ASSERT_TRUE(journal.WaitForSize(2));
  queue.Stop();
  EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 12}));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(stops, 2);
}

// What a handler owns, and whether it was destroyed while the handler was still at work on it.
struct HandlerData {
  HandlerData(std::atomic<bool>& workingFlag, std::atomic<bool>& destroyedFlag)
      : working(workingFlag), destroyedWhileWorking(destroyedFlag) {}
  // Records whether the handler was still marked working at the moment the data was destroyed.
  ~HandlerData() { destroyedWhileWorking = working.load(); }

  std::atomic<bool>& working;
  std::atomic<bool>& destroyedWhileWorking;
  int value = 7;
};

TEST(FifoThread, StopLetsGoOfTheHandlerOnlyAfterTheWorkerLeftIt) {
  std::atomic<bool> working{false};
  std::atomic<bool> destroyedWhileWorking{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> seen{0};
  IntQueue queue;
  {
    auto data = std::make_shared<HandlerData>(working, destroyedWhileWorking);
    // The handler alone owns the data; it works on it with the lock released, as the queue allows.
    queue.Start([data, released, &seen](IntQueue::Lock& lock, IntQueue::Queue& items) {
      items.clear();
      data->working = true;
      lock.unlock();
      released.wait();
      seen = data->value;
      data->working = false;
      lock.lock();
    });
  }
  queue.Post(1);
  ASSERT_TRUE(relio::test::WaitUntil([&] { return working.load(); }));

  relio::test::WaitPoint stopping;
  std::thread stopper([&] {
    stopping.Reach();
    queue.Stop();
  });
  ASSERT_TRUE(stopping.WaitUntilBlocked());  // waiting for the worker, which is inside the handler
  release.set_value();
  stopper.join();
  EXPECT_EQ(seen, 7);
  // The data was read intact and not destroyed while the handler was still at work on it.
  EXPECT_FALSE(destroyedWhileWorking.load());
}

TEST(FifoThread, StopAndStartFromManyThreadsLeaveOneWorker) {
  Journal journal;
  IntQueue queue;
  std::atomic<int> live{0};
  std::atomic<int> mostLive{0};
  queue.started.connect([&](IntQueue&) {
    const int now = ++live;
    int seen = mostLive;
    // Raises mostLive to now unless it is already as high; a failed compare_exchange_weak reloads
    // seen and retries.
    while (now > seen && !mostLive.compare_exchange_weak(seen, now)) {
    }
  });
  queue.stopped.connect([&](IntQueue&) { --live; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        queue.Start(JournalHandler(journal, 0));
        queue.Stop();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // At most one worker was ever live at once, and none is left after the last Stop.
  EXPECT_EQ(mostLive, 1);
  EXPECT_EQ(live, 0);
}

}  // namespace
