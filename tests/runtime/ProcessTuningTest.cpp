// The timing record and the process-tuning helpers, on an injected clock and machine.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "LogCapture.h"
#include "runtime/CalcTime.h"
#include "runtime/Statistic.h"
#include "runtime/ThreadCoreBinding.h"
#include "runtime/TickClock.h"

namespace {

// The fake clock's current reading. Tests move time only by adding to it, and elapsed time is a
// difference between readings, so the starting value does not matter.
std::atomic<std::uint64_t> g_now{1000000};
std::uint64_t FakeNow() {
  return g_now.load();
}

class ProcessTuning : public ::testing::Test {
 protected:
  // Installs the fake clock before a test body makes any CalcTime. The destructor removes it and
  // restores the system topology, because a Machine topology calls back into this fixture.
  ProcessTuning() { QivTime::SetTickSource(&FakeNow); }
  ~ProcessTuning() override {
    QivTime::SetTickSource(nullptr);
    SetCpuTopology(SystemCpuTopology());
  }

  // Builds a machine from three callbacks. The first gives the processor count. The second writes
  // `highest` and says whether nodes are known. The third records each accepted thread and mask in
  // order, or fails with ESRCH while `refuse` is set.
  CpuTopology Machine(unsigned processors, bool nodesKnown, unsigned highest = 0) {
    return CpuTopology{[processors] { return processors; },
                       [nodesKnown, highest](unsigned& value) {
                         value = highest;
                         // A failed node query leaves its reason in errno, and the TuneProcess
                         // test finds that reason as the error code in the failure line.
                         if (!nodesKnown) errno = ENOENT;
                         return nodesKnown;
                       },
                       [this](std::uint32_t thread, std::uint64_t mask) {
                         if (refuse) {
                           errno = ESRCH;
                           return false;
                         }
                         masks.push_back(mask);
                         threads.push_back(thread);
                         return true;
                       }};
  }

  relio::test::LogCapture log;
  std::vector<std::uint64_t> masks;
  std::vector<std::uint32_t> threads;
  bool refuse = false;
};

// The threshold is 120: a duration of 120 writes nothing and 121 writes one warning, which names
// the duration and the caller's text.
TEST_F(ProcessTuning, CalcTimeWarnsOnlyBeyondItsThreshold) {
  struct Case {
    std::uint64_t duration;
    int warnings;
  } cases[] = {{0, 0}, {120, 0}, {121, 1}, {5000, 1}};
  for (const Case& c : cases) {
    // Counted before and after each case, so lines from earlier cases are not counted again.
    const int before = log.Count("------> CALCTIME(");
    {
      CalcTime timing("camera 3");
      g_now += c.duration;
      EXPECT_EQ(timing.Elapsed(), c.duration);
    }
    // Counted after the scope closes, so the warning is written when the CalcTime is destroyed.
    EXPECT_EQ(log.Count("------> CALCTIME(") - before, c.warnings) << c.duration;
    if (c.warnings != 0) {
      EXPECT_EQ(log.Count("------> CALCTIME(VideoFrame::Serialize) " + std::to_string(c.duration) +
                          " ms - camera 3"),
                1);
    }
  }
  // A caller's text is data, never a format.
  {
    CalcTime timing("%s%n%d");
    // 500 is past the threshold, so a warning is written carrying the text exactly as given.
    g_now += 500;
  }
  EXPECT_EQ(log.Count("ms - %s%n%d"), 1);
}

TEST_F(ProcessTuning, GroupZeroMaskHasTheLowestProcessors) {
  struct Case {
    unsigned processors;
    std::uint64_t mask;
  } cases[] = {{1, 0x1}, {8, 0xFF}, {63, 0x7FFFFFFFFFFFFFFF}, {64, ~0ull}, {0, 0x1}};
  // One bit per processor from bit 0: 8 gives 0xFF, 64 sets every bit, and a count of 0 is taken
  // as one processor.
  for (const Case& c : cases) {
    SetCpuTopology(Machine(c.processors, true));
    masks.clear();
    BindThreadToGroupZero(1234);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0], c.mask) << c.processors;
    EXPECT_EQ(threads.back(), 1234u);
  }
  EXPECT_EQ(GetProcessorCount(), 1u);  // the last machine said 0 processors

  // With the setter refusing, the failure is logged with the thread id as eight hex digits.
  refuse = true;
  SetCpuTopology(Machine(8, true));
  BindThreadToGroupZero(0xABCD);
  EXPECT_EQ(log.Count("[THREAD] Failed to set thread group affinity for thread 0x0000ABCD. Error code: 6."),
            1);
}

// A highest node of 0 is reported as one node. When the node query fails, the process id is logged
// in hex, the affinity line is skipped, and the boost line is still written.
TEST_F(ProcessTuning, TuneProcessReportsNodesAndAlwaysSetsTheBoost) {
  const char* boost =
      "[PROCESS] Vantorel enabled process dynamic priority boosting for higher performance on your system.";
  const char* affinity = "[PROCESS] Enabled dynamic process affinity feature.";
  SetCpuTopology(Machine(8, true, 0));
  TuneProcess(77);
  EXPECT_EQ(log.Count("[PROCESS][NUMA] Vantorel detected 1 NUMA nodes on your system."), 1);
  EXPECT_EQ(log.Count(affinity), 1);  // the affinity update follows the node report
  EXPECT_EQ(log.Count(boost), 1);

  SetCpuTopology(Machine(8, false));
  TuneProcess(0x1234);
  EXPECT_EQ(
      log.Count("[PROCESS][NUMA] Failed to get NUMA node number for process 0x00001234. Error code: 2."), 1);
  EXPECT_EQ(log.Count(boost), 2);
  EXPECT_EQ(log.Count(affinity), 1);  // no node report, no affinity update
  EXPECT_TRUE(EnableThreadPriorityBoost(1));
}

}  // namespace
