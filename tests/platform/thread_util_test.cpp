/*
 * Tests the thread helpers. Names are cut to the kernel's 15-byte limit, and priority constants
 * map to nice values. A priority stored per thread is also applied to that kernel thread, a
 * priority can be applied to another thread by its kernel id, and the process priority class is
 * read from the nice value. Names and priorities are set inside short-lived threads, and nice
 * values inside forked children, so the test process keeps its own settings.
 */
#include <platform/thread_util.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

TEST(ThreadUtil, NamesKeepTheirFirstFifteenBytes) {
  struct Case {
    std::string name;
    std::string kept;
  };
  const Case cases[] = {
      {"LogWriter", "LogWriter"},
      {"Reader::127.0.0.1:21204", "Reader::127.0.0"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string seen;
    // Each name is set in a fresh thread, so the test thread's own name is never changed.
    std::thread([&] {
      platform::SetCurrentThreadName(c.name);
      seen = platform::GetCurrentThreadName();
    }).join();
    EXPECT_EQ(seen, c.kept) << c.name;
  }
}

TEST(ThreadUtil, PriorityValuesMapToNiceValues) {
  struct Case {
    int priority;
    bool valid;
    int nice;
  };
  // The seven named constants are valid, while the numbers 3, -3 and -7 are refused; for refused
  // numbers no nice value is checked.
  const Case cases[] = {
      {platform::THREAD_PRIORITY_IDLE, true, 19},
      {platform::THREAD_PRIORITY_LOWEST, true, 10},
      {platform::THREAD_PRIORITY_BELOW_NORMAL, true, 5},
      {platform::THREAD_PRIORITY_NORMAL, true, 0},
      {platform::THREAD_PRIORITY_ABOVE_NORMAL, true, -5},
      {platform::THREAD_PRIORITY_HIGHEST, true, -10},
      {platform::THREAD_PRIORITY_TIME_CRITICAL, true, -15},
      {3, false, 0},
      {-3, false, 0},
      {-7, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::IsValidThreadPriority(c.priority), c.valid) << c.priority;
    if (c.valid) {
      EXPECT_EQ(platform::NiceForThreadPriority(c.priority), c.nice) << c.priority;
    }
  }
}

TEST(ThreadUtil, StoredPriorityBelongsToTheCallingThreadAndIsApplied) {
  int stored = 0;
  int nice = 0;
  int otherThread = -99;
  std::thread([&] {
    // 7 is not a valid priority, so the call fails and stores nothing.
    EXPECT_FALSE(platform::SetCurrentThreadPriority(7));
    EXPECT_TRUE(platform::SetCurrentThreadPriority(platform::THREAD_PRIORITY_LOWEST));
    stored = platform::GetCurrentThreadPriority();
    // getpriority with PRIO_PROCESS and a kernel thread id reads that single thread's nice value
    // on Linux. At least 10 is required, not exactly 10, because the process may already run at a
    // higher nice value.
    nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    // A thread started after the change still reports NORMAL, so the stored priority is not
    // inherited by new threads.
    std::thread([&] { otherThread = platform::GetCurrentThreadPriority(); }).join();
  }).join();
  EXPECT_EQ(stored, platform::THREAD_PRIORITY_LOWEST);
  EXPECT_GE(nice, 10);
  EXPECT_EQ(otherThread, platform::THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(platform::GetCurrentThreadPriority(), platform::THREAD_PRIORITY_NORMAL);
}

TEST(ThreadUtil, ApplyThreadPriorityReachesAnotherThread) {
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker publishes its kernel id and then spins until released, so it is still alive when
    // its priority is changed from outside.
    tid = ::syscall(SYS_gettid);
    while (!done) std::this_thread::yield();
  });
  while (tid == 0) std::this_thread::yield();
  // 4 is not a valid priority, so nothing is applied.
  EXPECT_FALSE(platform::ApplyThreadPriority(static_cast<unsigned>(tid.load()), 4));
  EXPECT_TRUE(
      platform::ApplyThreadPriority(static_cast<unsigned>(tid.load()), platform::THREAD_PRIORITY_IDLE));
  // IDLE maps to nice 19, read back from the kernel for the worker's id.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), 19);
  done = true;
  worker.join();
}

TEST(ThreadUtil, ProcessPriorityClassFollowsTheNiceValue) {
  struct Case {
    int nice;
    unsigned int priorityClass;
  };
  // Edge values: nice 0 is normal, 1 and 9 are below normal, and 10 and 19 are idle.
  const Case cases[] = {
      {0, platform::NORMAL_PRIORITY_CLASS},       {1, platform::BELOW_NORMAL_PRIORITY_CLASS},
      {9, platform::BELOW_NORMAL_PRIORITY_CLASS}, {10, platform::IDLE_PRIORITY_CLASS},
      {19, platform::IDLE_PRIORITY_CLASS},
  };
  // The exit code a child uses when setpriority is refused; the parent then skips that case
  // instead of failing it.
  constexpr int kNotPermitted = 77;
  for (const Case& c : cases) {
    // Raising the nice value cannot be undone without privileges, so each case runs in its own child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child ends through _exit, so it skips the destructors and test teardown it inherited
      // through fork; its exit code carries the result.
      if (::setpriority(PRIO_PROCESS, 0, c.nice) != 0) ::_exit(kNotPermitted);
      ::_exit(platform::GetProcessPriorityClass() == c.priorityClass ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNotPermitted) continue;  // this process already runs at a higher nice value
    EXPECT_EQ(WEXITSTATUS(status), 0) << "nice " << c.nice;
  }
}

}  // namespace
