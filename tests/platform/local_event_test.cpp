/*
 * Tests LocalEvent, an event that is either set or not: a wait consumes an auto-reset event, while
 * a manual-reset one stays set until Reset. WaitAny takes two events and answers the index of the
 * one it consumed, or -1 when none is set in time. In the threaded tests, the waiting thread calls
 * Reach just before it waits, and the other thread must see WaitUntilBlocked succeed before it
 * calls Set.
 */
#include <platform/local_event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "thread_state.h"

namespace {

using platform::LocalEvent;
using relio::test::WaitPoint;

TEST(LocalEvent, AutoResetIsConsumedByOneWaitManualStaysSet) {
  struct Case {
    bool manualReset;
    bool secondWait;
  };
  // The expected second wait follows the kind: it is false for auto-reset and true for
  // manual-reset.
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    LocalEvent event(c.manualReset, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // binary: a second Set adds nothing
    EXPECT_TRUE(event.Peek());
    EXPECT_TRUE(event.Wait(0));
    // Only the manual-reset event is still set here, because the first Wait(0) consumed the
    // auto-reset one.
    EXPECT_EQ(event.Wait(0), c.secondWait);
    EXPECT_EQ(event.Peek(), c.manualReset);
    event.Reset();
    EXPECT_FALSE(event.Peek());
  }
}

TEST(LocalEvent, InitialStateAndPeekDoesNotConsume) {
  LocalEvent event(false, true);
  EXPECT_TRUE(event.Peek());
  EXPECT_TRUE(event.Peek());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Peek());
}

TEST(LocalEvent, TimedWaitTimesOutAndSetWakesAWaiter) {
  LocalEvent event;
  const auto start = std::chrono::steady_clock::now();
  // An unset event must answer false, and only after the whole 50 ms have passed.
  EXPECT_FALSE(event.Wait(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  WaitPoint waiting;
  std::thread setter([&] {
    EXPECT_TRUE(waiting.WaitUntilBlocked());
    event.Set();
  });
  waiting.Reach();
  EXPECT_TRUE(event.Wait());
  setter.join();
  EXPECT_FALSE(event.Peek());
}

TEST(LocalEvent, ManualResetWakesEveryWaiter) {
  LocalEvent event(true, false);
  std::atomic<int> woken{0};
  WaitPoint waiting[4];
  std::vector<std::thread> waiters;
  for (WaitPoint& point : waiting) {
    waiters.emplace_back([&] {
      point.Reach();
      // The 10000 ms bound keeps a lost wake-up from hanging the test; it shows up as a count
      // below 4.
      woken += event.Wait(10000) ? 1 : 0;
    });
  }
  for (const WaitPoint& point : waiting) EXPECT_TRUE(point.WaitUntilBlocked());
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 4);
}

TEST(LocalEvent, WaitAnyPrefersFirstAndConsumesOnlyTheOneReported) {
  LocalEvent first;
  LocalEvent second;
  EXPECT_EQ(LocalEvent::WaitAny(first, second, 0), -1);
  first.Set();
  second.Set();
  // With both events set, the first is reported and consumed, and the second stays set for the
  // next call, which answers 1. After that both are consumed, so the 30 ms wait answers -1.
  EXPECT_EQ(LocalEvent::WaitAny(first, second, 0), 0);
  EXPECT_TRUE(second.Peek());
  EXPECT_EQ(LocalEvent::WaitAny(first, second, 0), 1);
  EXPECT_EQ(LocalEvent::WaitAny(first, second, 30), -1);
}

TEST(LocalEvent, WaitAnyWakesWhenEitherIsSetLater) {
  for (int which : {0, 1}) {
    LocalEvent first;
    LocalEvent second;
    WaitPoint waiting;
    std::thread setter([&] {
      EXPECT_TRUE(waiting.WaitUntilBlocked());
      (which == 0 ? first : second).Set();
    });
    waiting.Reach();
    // The answer must be the index of whichever event the setter set.
    EXPECT_EQ(LocalEvent::WaitAny(first, second, 0xFFFFFFFFu), which);
    setter.join();
  }
}

TEST(LocalEvent, ConcurrentSettersAndWaitAnyLoseNoWakeUp) {
  LocalEvent first;
  LocalEvent second;
  constexpr int kRounds = 2000;
  std::thread setter([&] {
    for (int i = 0; i < kRounds; ++i) {
      (i % 2 == 0 ? first : second).Set();
      while (first.Peek() || second.Peek()) std::this_thread::yield();
    }
  });
  int received = 0;
  for (int i = 0; i < kRounds; ++i) received += LocalEvent::WaitAny(first, second, 10000) >= 0 ? 1 : 0;
  setter.join();
  EXPECT_EQ(received, kRounds);
}

}  // namespace
