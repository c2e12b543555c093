// The count a holder waits on: releases end it once, a waiter wakes when concurrent holders let go, and the
// owner may be destroyed as soon as the wait is over, while the releasing threads are still returning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "messaging/WaitableCount.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 30s;

TEST(WaitableCount, OnlyTheReleaseToZeroEndsIt) {
  WaitableCount count(2);
  count.Increment();
  EXPECT_EQ(count.value(), 3);
  EXPECT_FALSE(count.Decrement());
  EXPECT_FALSE(count.Decrement());
  EXPECT_TRUE(count.Decrement());
  EXPECT_EQ(count.value(), 0);
}

TEST(WaitableCount, AWaitAtTheLevelReturnsAtOnceAndOneAboveItGivesUp) {
  WaitableCount count(2);
  EXPECT_TRUE(count.WaitUntilAtMost(2, 0ms));
  EXPECT_FALSE(count.WaitUntilAtMost(1, 0ms));
  // The wait leaves nothing behind in the count.
  EXPECT_EQ(count.value(), 2);
  EXPECT_FALSE(count.Decrement());
  EXPECT_TRUE(count.Decrement());
}

// Holders release together while the owner's holder waits; once the wait is over the owner releases its own
// reference and is destroyed at once. A releasing thread that still touched the count after its release
// would touch freed memory (the thread-checked build reports it).
TEST(WaitableCount, TheWaiterWakesWhenConcurrentHoldersLetGoAndTheOwnerCanGoAtOnce) {
  struct Owner {
    WaitableCount count{1};
  };
  constexpr int kRounds = 200;
  constexpr int kHolders = 6;
  for (int round = 0; round < kRounds; ++round) {
    auto* owner = new Owner;
    for (int i = 0; i < kHolders; ++i) owner->count.Increment();
    std::atomic<bool> go{false};
    std::atomic<int> ended{0};
    std::vector<std::thread> holders;
    for (int i = 0; i < kHolders; ++i) {
      holders.emplace_back([owner, &go, &ended] {
        while (!go.load()) std::this_thread::yield();
        if (owner->count.Decrement()) ended.fetch_add(1);
      });
    }
    // The releases start as the wait begins: some come before it, some during it.
    go.store(true);
    ASSERT_TRUE(owner->count.WaitUntilAtMost(1, kGenerous)) << "round " << round;
    EXPECT_EQ(owner->count.value(), 1);
    EXPECT_TRUE(owner->count.Decrement());
    delete owner;
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(ended.load(), 0) << "a holder's release ended the count";
  }
}

TEST(WaitableCount, WaitersAtDifferentLevelsEachWakeAtTheirOwn) {
  WaitableCount count(4);
  std::atomic<int> aboveReached{-1};
  std::atomic<int> lowReached{-1};
  std::thread above([&] { aboveReached.store(count.WaitUntilAtMost(3, kGenerous) ? 1 : 0); });
  std::thread low([&] { lowReached.store(count.WaitUntilAtMost(1, kGenerous) ? 1 : 0); });
  EXPECT_FALSE(count.Decrement());
  above.join();
  EXPECT_EQ(aboveReached.load(), 1);
  EXPECT_EQ(lowReached.load(), -1);  // still waiting: the count is 3
  EXPECT_FALSE(count.Decrement());
  EXPECT_FALSE(count.Decrement());
  low.join();
  EXPECT_EQ(lowReached.load(), 1);
  EXPECT_TRUE(count.Decrement());
}

// Raises and releases race with waits that come and go, so releases switch between the lock-free path and
// the path under the waiters' lock: no change may be lost on the way.
TEST(WaitableCount, NoChangeIsLostWhileWaitsComeAndGo) {
  WaitableCount count(1);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    while (!done.load()) count.WaitUntilAtMost(1, 0ms);
  });
  constexpr int kThreads = 4;
  constexpr int kPairs = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&count] {
      for (int i = 0; i < kPairs; ++i) {
        count.Increment();
        count.Increment();
        EXPECT_FALSE(count.Decrement());
        EXPECT_FALSE(count.Decrement());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  done.store(true);
  waiter.join();
  EXPECT_EQ(count.value(), 1);
  EXPECT_TRUE(count.Decrement());
}

}  // namespace
