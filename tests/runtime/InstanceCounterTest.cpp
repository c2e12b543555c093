// Instance counters: the exact report text, its 30-second throttle on an injected clock, the shutdown
// report, and exact counts after counters come and go on several threads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "runtime/InstanceCounter.h"
#include "runtime/InstanceCounterManager.h"
#include "runtime/TickClock.h"

namespace {

using QivStatistics::InstanceCounter;
using QivStatistics::InstanceCounterManager;

std::atomic<std::uint64_t> g_now{0};
std::uint64_t FakeNow() {
  return g_now.load();
}

const std::string kDashes69(69, '-');
const std::string kDashes38(38, '-');
const std::string kPeriodicHeading =
    "\n=================== INSTANCE COUNTER REPORT =========================\n";
const std::string kShutdownHeading =
    "=========== INSTANCE COUNTER === SHUTDOWN REPORT ====================\n";
const std::string kEnd = "========================= END OF REPORT =============================\n";

// Each test starts far from any earlier report, with the throttle just reset by a report of its own that
// no capture sees.
class InstanceCounters : public ::testing::Test {
 protected:
  InstanceCounters() {
    QivTime::SetTickSource(&FakeNow);
    g_now += 100000000;
    InstanceCounterManager::Instance().Report(false);
    log = std::make_unique<relio::test::LogCapture>();
  }
  ~InstanceCounters() override { QivTime::SetTickSource(nullptr); }

  std::string Text() const {
    std::string all;
    for (const std::string& line : log->Lines()) all += line;
    return all;
  }
  int Reports() const { return log->Count("INSTANCE COUNTER"); }

  std::unique_ptr<relio::test::LogCapture> log;
};

TEST_F(InstanceCounters, ReportListsNamesAndLabelsInByteOrder) {
  InstanceCounter a1("A");
  InstanceCounter a2("A");
  InstanceCounter b("B");
  a1.AddLabel("x");
  a2.AddLabel("x");
  a2.AddLabel("x");  // once only
  b.AddLabel("y");
  b.AddLabel("%s");         // labels are data, never a format
  EXPECT_EQ(Reports(), 0);  // within 30 s of the last report

  g_now += 30001;
  InstanceCounterManager::Instance().Report(false);
  const std::string expected = kPeriodicHeading + "TOTAL COUNT = 3\n" + kDashes69 + "\n" + "A = 2\nB = 1\n" +
                               kDashes69 + "\n" + "%s\n\tB = 1\n" + kDashes38 + "\n" + "x\n\tA = 2\n" +
                               kDashes38 + "\n" + "y\n\tB = 1\n" + kDashes38 + "\n" + kEnd;
  EXPECT_EQ(Text(), expected);

  std::set<std::string> labels{"q"};
  EXPECT_EQ(b.CollectLabels(labels), 3);
  b.RemoveLabel("y");
  b.RemoveLabel("not there");
  labels.clear();
  EXPECT_EQ(b.CollectLabels(labels), 1);
}

TEST_F(InstanceCounters, LabelChangesReportAtMostOnceEveryThirtySeconds) {
  InstanceCounter counter("C");
  counter.AddLabel("a");
  g_now += 30000;  // exactly 30 s: still too early
  counter.AddLabel("b");
  EXPECT_EQ(Reports(), 0);
  g_now += 1;
  counter.AddLabel("c");
  counter.RemoveLabel("a");
  EXPECT_EQ(Reports(), 1);
  // Beyond 2^31 and 2^32 ms later the clock's width does not hold reports back.
  g_now += 3000000000ull;
  counter.AddLabel("d");
  g_now += 5000000000ull;
  counter.AddLabel("e");
  EXPECT_EQ(Reports(), 3);
}

TEST_F(InstanceCounters, ManagerWithoutCountersWritesTheMinimalReport) {
  {
    InstanceCounterManager manager;
    manager.Report(true);
  }  // nothing registered: no report at destruction
  EXPECT_EQ(Text(), kShutdownHeading + "TOTAL COUNT = 0\n" + kDashes69 + "\n" + kDashes69 + "\n" + kEnd);
}

TEST_F(InstanceCounters, DestroyedManagerWithCountersWritesTheShutdownReport) {
  InstanceCounter counter("Kept");
  {
    InstanceCounterManager manager;
    manager.Register(&counter);
    manager.Report(false);  // the first report of this manager
    EXPECT_EQ(Reports(), 1);
    manager.Report(false);  // throttled
    EXPECT_EQ(Reports(), 1);
  }
  EXPECT_EQ(log->Count("SHUTDOWN REPORT"), 1);
  EXPECT_EQ(log->Count("Kept = 1"), 2);
}

// A program whose counters are destroyed after the manager's end of the process (held by a global built
// before the manager's first use) checks that the shutdown report counted them and ends normally.
TEST(InstanceCounterExit, CountersThatOutliveTheManagerAreReportedAndLeaveSafely) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(INSTANCE_COUNTER_PROBE_PATH, INSTANCE_COUNTER_PROBE_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST_F(InstanceCounters, ReportCountsExactlyTheLiveCountersAfterWorkOnManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<InstanceCounter>> kept[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &kept] {
      for (int round = 0; round < kRounds; ++round) {
        auto counter = std::make_unique<InstanceCounter>(t % 2 == 0 ? "Even" : "Odd");
        counter->AddLabel("label" + std::to_string(round % 3));
        g_now += 10000;  // reports keep coming while counters change
        if (round % 50 == 0) {
          kept[t].push_back(std::move(counter));  // 6 per thread stay alive
        } else if (round % 2 == 0) {
          counter->RemoveLabel("label" + std::to_string(round % 3));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(Reports(), 0);

  EXPECT_EQ(InstanceCounterManager::Instance().Count(), static_cast<std::size_t>(kThreads * 6));
  auto final = std::make_unique<relio::test::LogCapture>();
  g_now += 30001;
  InstanceCounterManager::Instance().Report(false);
  EXPECT_EQ(final->Count("TOTAL COUNT = 48\n"), 1);
  EXPECT_EQ(final->Count("Even = 24\n"), 1);
  EXPECT_EQ(final->Count("Odd = 24\n"), 1);
  // Rounds 0, 50, ... 250 keep labels 0, 2, 1, 0, 2, 1: two counters of each name per label and thread.
  EXPECT_EQ(final->Count("\tEven = 8\n"), 3);
  EXPECT_EQ(final->Count("\tOdd = 8\n"), 3);
}

}  // namespace
