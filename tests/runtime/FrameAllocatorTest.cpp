// Frame allocators: which one the setting and the machine select, their null cases, the NUMA allocator's
// failures and its round trip on the real machine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "runtime/NUMAAllocator.h"
#include "runtime/RegistryKey.h"
#include "runtime/SelectAllocator.h"
#include "runtime/SimpleAllocator.h"
#include "runtime/ThreadCoreBinding.h"

namespace {

using Quilm::NUMAAllocator;
using Quilm::SimpleAllocator;

// A machine whose highest node number is `highest` (unreadable when negative).
CpuTopology Nodes(int highest) {
  // Starting from the real topology means only the node query is replaced; every other query still
  // reads this machine.
  CpuTopology topology = SystemCpuTopology();
  // A negative value makes the read fail with errno ENOENT and writes 0. Otherwise it reports
  // `highest`, so Nodes(1) describes a two-node machine and Nodes(0) a one-node machine.
  topology.highestNode = [highest](unsigned& value) {
    value = highest < 0 ? 0 : static_cast<unsigned>(highest);
    if (highest < 0) errno = ENOENT;
    return highest >= 0;
  };
  return topology;
}

// The value is written as a string, so the setting's own parsing decides what counts as on.
// ASSERT_TRUE inside this void helper leaves only the helper on failure, not the calling test.
void WriteUseNuma(const char* text) {
  RegistryKey key(Quilm::kVideoSettingsKey, true);
  ASSERT_TRUE(key.WriteString("UseNuma", text));
}

class FrameAllocator : public ::testing::Test {
 protected:
  // Both allocators are reached through process-wide Instance() objects and a global topology.
  // Restoring the real topology and the real memory calls here keeps one test's fakes from
  // reaching the next test.
  ~FrameAllocator() override {
    SetCpuTopology(SystemCpuTopology());
    NUMAAllocator::Instance().SetCalls(Quilm::SystemNumaMemoryCalls());
  }
  // The capture lives exactly as long as the fixture, so each test sees only the lines it caused.
  relio::test::LogCapture log;
};

// A missing value reads as off. The cases show that "-1" and " 2" read as on, while "", "0" and
// "abc" read as off.
TEST_F(FrameAllocator, SettingIsOnlyANonZeroDecimalNumber) {
  EXPECT_FALSE(Quilm::ReadUseNumaSetting());  // missing
  struct Case {
    const char* text;
    bool on;
  } cases[] = {{"", false},  {"0", false},   {"1", true}, {"7", true},
               {"-1", true}, {"abc", false}, {" 2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteUseNuma(c.text);
    EXPECT_EQ(Quilm::ReadUseNumaSetting(), c.on);
  }
}

TEST_F(FrameAllocator, NumaOnlyWithTheSettingAndMoreThanOneNode) {
  struct Case {
    bool useNuma;
    int highestNode;
    bool numa;
  } cases[] = {
      {false, 0, false}, {false, 1, false}, {true, 0, false},
      {true, 1, true},   {true, 3, true},   {true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.useNuma) + " " + std::to_string(c.highestNode));
    // With highest node 0 there is one node, so the simple allocator is chosen even with the
    // setting on. With -1 the failed node read also falls back to the simple allocator.
    SetCpuTopology(Nodes(c.highestNode));
    // Each operand is cast to the interface because the two singletons have different types and
    // the conditional needs one.
    Quilm::IAllocator* expected = c.numa ? static_cast<Quilm::IAllocator*>(&NUMAAllocator::Instance())
                                         : static_cast<Quilm::IAllocator*>(&SimpleAllocator::Instance());
    EXPECT_EQ(Quilm::SelectAllocatorFor(c.useNuma), expected);
  }
}

// Frames ask at every allocation and release: the setting and the node count are read on the first call.
TEST_F(FrameAllocator, SettingAndNodesAreReadOnce) {
  WriteUseNuma("1");
  int nodeReads = 0;
  CpuTopology twoNodes = Nodes(1);
  twoNodes.highestNode = [&nodeReads](unsigned& value) {
    ++nodeReads;
    value = 1;
    return true;
  };
  SetCpuTopology(twoNodes);
  // Ten selections trigger only one node read, as the count checked next shows.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Quilm::SelectAllocator(), &NUMAAllocator::Instance());
  EXPECT_EQ(nodeReads, 1);
  // The setting turns off and the machine shrinks to one node, yet the selection stays NUMA, which
  // shows that neither value is read again after the first call.
  WriteUseNuma("0");
  SetCpuTopology(Nodes(0));
  EXPECT_EQ(Quilm::SelectAllocator(), &NUMAAllocator::Instance());
}

TEST_F(FrameAllocator, SimpleAllocatorGivesSlackAndRefusesWhatDoesNotFit) {
  SimpleAllocator& simple = SimpleAllocator::Instance();
  EXPECT_EQ(simple.Alloc(0), nullptr);
  EXPECT_EQ(simple.Alloc(0xFFFFFFF0), nullptr);  // the slack would not fit in 32 bits
  EXPECT_EQ(simple.Alloc(0xFFFFFFFF), nullptr);
  auto* block = static_cast<std::uint8_t*>(simple.Alloc(100));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 100 + SimpleAllocator::kSlack);  // ASan: every byte of the slack is ours
  simple.Free(block);
  simple.Free(nullptr);
  // A zero size, the oversized requests and freeing null all fail or return without writing any
  // log line.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FrameAllocator, NumaAllocatorRoundTripOnThisMachine) {
  NUMAAllocator& numa = NUMAAllocator::Instance();
  EXPECT_EQ(numa.Alloc(0), nullptr);
  numa.Free(nullptr);
  auto* block = static_cast<std::uint8_t*>(numa.Alloc(5000));
  ASSERT_NE(block, nullptr);
  // Comparing the fresh block with 5000 zero bytes shows the allocator hands back zeroed memory.
  EXPECT_EQ(std::vector<std::uint8_t>(block, block + 5000), std::vector<std::uint8_t>(5000, 0));
  std::memset(block, 7, 5000);
  numa.Free(block);
  EXPECT_EQ(log.Count("[NUMA][ALLOCATOR]"), 0);

  int notOurs = 0;
  // The address of a local variable was never handed out, so its release fails; the failure is
  // logged with the address and the code, and the test goes on.
  numa.Free(&notOurs);
  EXPECT_EQ(log.Count("[NUMA][ALLOCATOR] Fatal error, VirtualFreeEx(0x"), 1);
  EXPECT_EQ(log.Count("), error code: 87."), 1);  // ERROR_INVALID_PARAMETER
}

TEST_F(FrameAllocator, NumaFailuresAreLoggedAndGiveNull) {
  struct Case {
    bool processorKnown, nodeKnown, memory;
    std::vector<std::string> lines;
  } cases[] = {
      {false,
       true,
       true,
       {"[PROCESS][NUMA] failed to get thread ideal processor for NUMA memory spanning, error code: 1117",
        "[NUMA][ALLOCATOR] Fatal error, VirtualAllocExNuma(64) bytes, error code: 1117."}},
      {true,
       false,
       true,
       {"[PROCESS][NUMA] failed to get NUMA processor node, error code: 2",
        "[NUMA][ALLOCATOR] Fatal error, VirtualAllocExNuma(64) bytes, error code: 2."}},
      {true, true, false, {"[NUMA][ALLOCATOR] Fatal error, VirtualAllocExNuma(64) bytes, error code: 8."}},
  };
  for (const Case& c : cases) {
    // The count of "NUMA" lines is taken before each case, so the check below sees only the lines
    // this case added.
    const int linesBefore = log.Count("NUMA");
    // The processor fake always writes 3 and the node fake always writes 1. Only the
    // `processorKnown` and `nodeKnown` flags decide failure, and the memory fake always fails with
    // ENOMEM. In the first two cases the allocation line carries the failed query's code, not the
    // code ENOMEM gives in the third case.
    NUMAAllocator::Instance().SetCalls(Quilm::NumaMemoryCalls{
        [&](unsigned& processor) {
          processor = 3;
          if (!c.processorKnown) errno = EIO;
          return c.processorKnown;
        },
        [&](unsigned, unsigned& node) {
          node = 1;
          if (!c.nodeKnown) errno = ENOENT;
          return c.nodeKnown;
        },
        [&](std::size_t, unsigned) -> void* {
          errno = ENOMEM;
          return nullptr;
        },
        [](void*) { return true; },
    });
    EXPECT_EQ(NUMAAllocator::Instance().Alloc(64), nullptr);
    // An exact difference catches extra NUMA lines as well as missing ones.
    EXPECT_EQ(log.Count("NUMA") - linesBefore, static_cast<int>(c.lines.size()));
    for (const std::string& line : c.lines) EXPECT_EQ(log.Count(line), 1) << line;
  }
}

TEST_F(FrameAllocator, NumaAllocatorAsksForTheNodeOfTheCallingProcessor) {
  unsigned askedProcessor = 99;
  unsigned askedNode = 99;
  std::size_t askedSize = 0;
  // The block is static, so the pointer the fake returns outlives the lambdas; the fake release
  // does not touch it.
  static char block[64];
  // The processor from the first call has to reach the node query, and the node from that query
  // has to reach the memory call; the 99 start values show any call that was skipped.
  NUMAAllocator::Instance().SetCalls(Quilm::NumaMemoryCalls{
      [](unsigned& processor) {
        processor = 5;
        return true;
      },
      [&](unsigned processor, unsigned& node) {
        askedProcessor = processor;
        node = 1;
        return true;
      },
      [&](std::size_t size, unsigned node) -> void* {
        askedSize = size;
        askedNode = node;
        return block;
      },
      [](void*) { return true; },
  });
  EXPECT_EQ(NUMAAllocator::Instance().Alloc(64), block);
  EXPECT_EQ(askedProcessor, 5u);
  EXPECT_EQ(askedNode, 1u);
  EXPECT_EQ(askedSize, 64u);  // exactly the size: the pages round it up
}

}  // namespace
