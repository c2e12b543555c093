#include <platform/child_process.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

volatile sig_atomic_t g_caught = 0;

void Record(int) {
  g_caught = 1;
}

// This process catches SIGTERM, as a program with a message loop does, while the case runs.
class CatchingTerminate {
 public:
  CatchingTerminate() {
    struct sigaction action {};
    action.sa_handler = &Record;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, &previous_);
  }
  ~CatchingTerminate() { ::sigaction(SIGTERM, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// A stop that follows the start at once reaches the child before its exec; the child must not run the
// parent's handler there (which would swallow the stop) and ends by SIGTERM, not by the SIGKILL after the
// grace time.
TEST(ChildProcess, StopRightAfterStartEndsTheChildBySigterm) {
  const CatchingTerminate catching;
  for (int round = 0; round < 10; ++round) {
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sleep", "30"}));
    const int status = child.Stop(std::chrono::seconds(10));
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": status " << status;
    ASSERT_EQ(WTERMSIG(status), SIGTERM) << "round " << round << ": killed after the grace time";
  }
  EXPECT_EQ(g_caught, 0) << "a stop meant for the child reached this process";
}

}  // namespace
