/*
 * Tests BindThreadToCore on a fake machine and then once on the real one. Each call moves a
 * processor index on by one, wrapping at the processor count. The mask is the block of processors
 * per node that holds that index, cut off at the processor count. Binding is skipped entirely for
 * one node, an unknown node count, or more than 64 processors. A refused call is logged and the
 * next call still advances. The fixture puts the system topology back after each test, because the
 * fake topology calls back into the test's own FakeMachine.
 */
#include "runtime/ThreadCoreBinding.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include <platform/process_info.h>

#include "LogCapture.h"

namespace {

// A machine of `processors` processors on `nodes` nodes whose affinity calls are recorded.
struct FakeMachine {
  // Each accepted call's thread and mask, in call order.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> bound;
  bool refuse = false;

  CpuTopology Topology(unsigned processors, unsigned nodes, bool nodesKnown = true) {
    return CpuTopology{
        [processors] { return processors; },
        [nodes, nodesKnown](unsigned& highest) {
          // The node query reports the highest node number, so two nodes give 1.
          highest = nodes - 1;
          return nodesKnown;
        },
        [this](std::uint32_t thread, std::uint64_t mask) {
          if (refuse) {
            // While refusing, the setter fails with EPERM and records nothing.
            errno = EPERM;
            return false;
          }
          bound.emplace_back(thread, mask);
          return true;
        },
    };
  }
};

class ThreadCoreBinding : public ::testing::Test {
 protected:
  ~ThreadCoreBinding() override { SetCpuTopology(SystemCpuTopology()); }
  relio::test::LogCapture log;
  FakeMachine machine;
};

TEST_F(ThreadCoreBinding, BindsToTheNodesInTurn) {
  SetCpuTopology(machine.Topology(8, 2));
  // With 8 processors on 2 nodes there are 4 per node. Calls 1 to 4 get 0x0F, calls 5 to 8 get
  // 0xF0, and the ninth wraps back to 0x0F.
  for (int call = 0; call < 9; ++call) BindThreadToCore(100);
  const std::vector<std::uint64_t> expected = {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0, 0x0F};
  ASSERT_EQ(machine.bound.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(machine.bound[i].first, 100u);
    EXPECT_EQ(machine.bound[i].second, expected[i]) << "call " << i + 1;
  }
  // The mask is printed right-aligned in a fixed-width field.
  EXPECT_EQ(log.Count("[THREAD] Thread attached to CPU core: 1. mask:                F"), 2);
  EXPECT_EQ(log.Count("[THREAD] Thread attached to CPU core: 8. mask:               F0"), 1);
}

TEST_F(ThreadCoreBinding, NodesThatDoNotDivideTheProcessorsStayWithinThem) {
  SetCpuTopology(machine.Topology(7, 2));
  // With 7 processors on 2 nodes a block is 3 processors. Calls 1 to 3 get 0x07 and calls 4 to 6
  // get 0x38. The seventh gets only bit 6, because its block would run past the last processor.
  for (int call = 0; call < 7; ++call) BindThreadToCore(1);
  ASSERT_EQ(machine.bound.size(), 7u);
  EXPECT_EQ(machine.bound[0].second, 0x07u);
  EXPECT_EQ(machine.bound[3].second, 0x38u);
  EXPECT_EQ(machine.bound[6].second, 0x40u) << "the seventh processor has no third on its node";
}

TEST_F(ThreadCoreBinding, DoesNothingWithOneNodeOrManyProcessors) {
  struct Case {
    unsigned processors;
    unsigned nodes;
    bool nodesKnown;
  } cases[] = {{8, 1, true}, {8, 2, false}, {128, 2, true}};
  for (const Case& c : cases) {
    SetCpuTopology(machine.Topology(c.processors, c.nodes, c.nodesKnown));
    BindThreadToCore(1);
  }
  EXPECT_TRUE(machine.bound.empty());
  // Nothing is bound and nothing is logged in any of the three cases.
  EXPECT_EQ(log.Count("[THREAD]"), 0);
}

TEST_F(ThreadCoreBinding, ReportsAFailureAndMovesOn) {
  machine.refuse = true;
  SetCpuTopology(machine.Topology(4, 2));
  // 4 processors on 2 nodes make blocks of 2. The first and third calls fall in different blocks,
  // 0x3 and 0xC, and the number after "thread:" follows the call, not the id 1 passed in.
  BindThreadToCore(1);
  BindThreadToCore(1);
  BindThreadToCore(1);
  EXPECT_EQ(
      log.Count("[THREAD] Failed to bind thread: 0 to specified CPU core:                3, error code: 288"),
      1);
  EXPECT_EQ(
      log.Count("[THREAD] Failed to bind thread: 2 to specified CPU core:                C, error code: 288"),
      1);
}

TEST_F(ThreadCoreBinding, AppliesTheMaskToTheThread) {
  const CpuTopology system = SystemCpuTopology();
  const unsigned processors = system.processorCount();
  // Skipped where the machine's processors cannot be split over two nodes and held in a 64-bit
  // mask.
  if (processors < 2 || processors > 64) GTEST_SKIP() << "needs 2 to 64 processors";
  CpuTopology twoNodes = system;
  // Only the node query is replaced; processor count and affinity calls stay real, so the machine
  // is treated as two equal nodes.
  twoNodes.highestNode = [](unsigned& highest) {
    highest = 1;
    return true;
  };
  SetCpuTopology(twoNodes);
  cpu_set_t applied;
  CPU_ZERO(&applied);
  std::thread worker([&] {
    BindThreadToCore(platform::GetCurrentThreadId());
    // Pid 0 makes sched_getaffinity read the calling thread, which is the worker that has just
    // bound itself.
    sched_getaffinity(0, sizeof applied, &applied);
  });
  worker.join();
  // The first node's processors, less any a container keeps this process from.
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // The first node is the lower half of the processors, rounded down: 6 processors give 0 to 2.
    const bool firstNode = cpu < processors / 2;
    if (!firstNode) {
      EXPECT_FALSE(CPU_ISSET(cpu, &applied)) << "processor " << cpu;
    } else if (CPU_ISSET(cpu, &allowed)) {
      EXPECT_TRUE(CPU_ISSET(cpu, &applied)) << "processor " << cpu;
    }
  }
  // At least one processor of the first node must be left in the applied set.
  EXPECT_GT(CPU_COUNT(&applied), 0);
}

}  // namespace
