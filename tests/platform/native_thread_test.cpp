#include <platform/native_thread.h>

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "wait_until.h"

namespace {

using relio::test::WaitUntil;

// What a started thread saw of itself; `done` is its last action, so the test may drop the record then.
struct Observed {
  std::size_t stackBytes = 0;
  int detachState = -1;
  std::atomic<bool> done{false};
};

void* Observe(void* argument) {
  auto* observed = static_cast<Observed*>(argument);
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &observed->stackBytes);
    ::pthread_attr_getdetachstate(&attributes, &observed->detachState);
    ::pthread_attr_destroy(&attributes);
  }
  observed->done.store(true);
  return nullptr;
}

TEST(NativeThread, RunsDetachedOnTheRequestedStack) {
  struct Case {
    std::size_t requested;
    std::size_t atLeast;
  } cases[] = {
      {1u << 20, 1u << 20},
      {262144, 262144},
      {1, static_cast<std::size_t>(PTHREAD_STACK_MIN)},
      {0, static_cast<std::size_t>(PTHREAD_STACK_MIN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Observed observed;
    ASSERT_EQ(platform::StartNativeThread(&Observe, &observed, c.requested), 0);
    ASSERT_TRUE(WaitUntil([&] { return observed.done.load(); }));
    EXPECT_GE(observed.stackBytes, c.atLeast);
    EXPECT_EQ(observed.detachState, PTHREAD_CREATE_DETACHED);
  }
}

void* MustNotRun(void* argument) {
  static_cast<std::atomic<bool>*>(argument)->store(true);
  return nullptr;
}

// A stack the address space cannot hold: the error comes back and the entry never runs, so the caller
// still owns its argument.
TEST(NativeThread, AStartThatFailsAnswersTheErrorAndNeverRunsTheEntry) {
  std::atomic<bool> ran{false};
  EXPECT_NE(platform::StartNativeThread(&MustNotRun, &ran, std::size_t{1} << 62), 0);
  EXPECT_FALSE(ran.load());
}

}  // namespace
