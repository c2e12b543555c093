// The window thread's loop waits for its next timer in whole milliseconds: a wait that is not a whole number
// of milliseconds is rounded up, never down to zero, which would make the loop poll without pause through the
// last part of a millisecond before every tick.
#include <gtest/gtest.h>
#include <platform/message_loop.h>

#include <chrono>
#include <climits>

namespace {

using namespace std::chrono_literals;

TEST(MessageLoopWait, TimerWaitIsRoundedUpToWholeMilliseconds) {
  struct Case {
    std::chrono::steady_clock::duration untilDue;
    int expected;
  };
  const Case cases[] = {
      {-5ms, 0}, {0ns, 0},       {1ns, 1},    {500us, 1},     {999999ns, 1},
      {1ms, 1},  {1ms + 1ns, 2}, {2300us, 3}, {3000ms, 3000}, {std::chrono::hours(24 * 365 * 100), INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MessageLoop::WaitMilliseconds(c.untilDue), c.expected) << c.untilDue.count() << " ns";
  }
}

}  // namespace
