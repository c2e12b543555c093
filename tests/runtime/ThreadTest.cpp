/*
 * Tests of the Thread base class drive probe subclasses through Create, Suspend, Resume, Stop and
 * DeleteWhenStopped, then read what the base class did from atomic counters that the overrides
 * bump on the worker thread. Each probe overrides Run as one step of the loop: a nonzero return
 * keeps the loop going and zero ends it. Some probes also override Wait, OnStart or OnExit. The
 * tests wait with WaitUntil or with WaitUntilAsleep, which checks the kernel state of the thread
 * id, before they assert. Log lines are matched through LogCapture. Every probe calls Stop(0) in
 * its own destructor, and the debug-only death test shows that the process ends otherwise.
 */
#include "runtime/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <platform/last_error.h>
#include <platform/process_info.h>
#include <platform/thread_util.h>

#include "LogCapture.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

using relio::test::WaitUntil;
using relio::test::WaitUntilAsleep;

// Counts every call the base class makes; Run ends the loop after `steps` steps (0: never).
class CountingThread : public Thread {
 public:
  // With the default of 0 the loop never ends by itself and runs until Stop.
  explicit CountingThread(int steps = 0) : steps_(steps) {}
  // Stopping here, while the derived members still exist, keeps the worker from calling Run or
  // Wait on an object that is half destroyed.
  ~CountingThread() override { Stop(0); }

  // Separate from OnStart: a thread that is stopped before its first step still calls OnStart, yet
  // this stays false.
  bool WasStarted() { return StartedEvent().Peek(); }
  bool StopRequested() const { return IsStopRequested(); }

  std::atomic<int> starts{0};
  std::atomic<int> runs{0};
  std::atomic<int> waits{0};
  std::atomic<int> exits{0};
  // Stays -1 until OnExit runs, so a test can tell a missing OnExit from one that saw zero steps.
  std::atomic<int> runsAtExit{-1};

 protected:
  int Run() override {
    // The step number is 1-based and counted before the check. With steps_ = 3, steps 1 and 2
    // return 1 and step 3 returns 0, so Wait runs twice.
    const int step = ++runs;
    return steps_ != 0 && step >= steps_ ? 0 : 1;
  }
  // Nothing to wait for between steps: the loop runs on at once, yielding the processor.
  void Wait() override {
    // Runs only between steps, after Run returned nonzero, which is why the lifecycle test expects
    // steps - 1 waits.
    ++waits;
    std::this_thread::yield();
  }
  void OnStart() override { ++starts; }
  void OnExit() override {
    // A snapshot taken when the loop ends; it lets a test prove that no step ran after OnExit.
    runsAtExit = runs.load();
    ++exits;
  }

 private:
  const int steps_;
};

// Zero-pads to four digits the way the base class prints thread ids in its log lines, for example
// 42 gives "0042". Sixteen bytes hold any int text.
std::string ThreadIdText(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(id));
  return text;
}

TEST(ThreadLifecycle, RunsStepsUntilRunReturnsZero) {
  // One case ends on the first step and one after several steps with waits between them.
  for (int steps : {1, 3}) {
    SCOPED_TRACE(steps);
    CountingThread thread(steps);
    ASSERT_EQ(thread.Create(), 1);
    ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning() == 0; }));
    EXPECT_EQ(thread.starts, 1);
    EXPECT_EQ(thread.runs, steps);
    EXPECT_EQ(thread.waits, steps - 1);
    EXPECT_EQ(thread.exits, 1);
    EXPECT_TRUE(thread.WasStarted());
    // A thread that ended by itself has already released its handle.
    EXPECT_EQ(thread.GetHandle(), platform::INVALID_HANDLE_VALUE);
    // Stopping a thread that has already ended reports 0, the same as when no thread exists.
    EXPECT_EQ(thread.Stop(), 0);
  }
}

TEST(ThreadLifecycle, CountsLiveInstances) {
  // The count includes objects that never created a thread (second) and goes back down as their
  // destructors run.
  const std::int32_t before = Thread::GetInstanceCount();
  {
    CountingThread first;
    CountingThread second;
    ASSERT_EQ(first.Create(), 1);
    EXPECT_EQ(Thread::GetInstanceCount(), before + 2);
  }
  EXPECT_EQ(Thread::GetInstanceCount(), before);
}

TEST(ThreadLifecycle, CreateIsRefusedWhileRunningAndAllowedAgainAfterTheEnd) {
  CountingThread thread;
  ASSERT_EQ(thread.Create(), 1);
  const platform::HANDLE first = thread.GetHandle();
  // A second Create while the thread runs is refused and keeps the existing handle.
  EXPECT_EQ(thread.Create(), 0);
  EXPECT_EQ(thread.GetHandle(), first);

  // The stop request stays visible after Stop returns, until the next Create clears it.
  ASSERT_EQ(thread.Stop(), 1);
  EXPECT_TRUE(thread.StopRequested());
  const int runsBefore = thread.runs;
  // Recreating runs OnStart and OnExit a second time, which gives the final counts of 2.
  ASSERT_EQ(thread.Create(), 1);
  EXPECT_FALSE(thread.StopRequested());
  EXPECT_TRUE(WaitUntil([&] { return thread.runs > runsBefore; }));
  EXPECT_EQ(thread.Stop(), 1);
  EXPECT_EQ(thread.starts, 2);
  EXPECT_EQ(thread.exits, 2);
}

// The thread may end on seeing the stop request before Stop wakes it: nothing is wrong then.
TEST(ThreadStop, ThreadEndingAtTheRequestIsStoppedWithoutWarning) {
  relio::test::LogCapture log;
  // Many short rounds make it likely that the thread ends before Stop tries to wake it.
  for (int round = 0; round < 1000; ++round) {
    CountingThread thread;
    ASSERT_EQ(thread.Create(), 1);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs > 0; }));
    ASSERT_EQ(thread.Stop(), 1);
  }
  // That race must not be reported as a failed resume.
  EXPECT_EQ(log.Count("Resume thread error"), 0);
}

TEST(ThreadStop, WithoutThreadReturnsZeroAndLeavesStopCount) {
  CountingThread thread;
  // Neither the unforced nor the forced form marks a stop request when there is no thread.
  EXPECT_EQ(thread.Stop(0), 0);
  EXPECT_EQ(thread.Stop(1), 0);
  EXPECT_FALSE(thread.StopRequested());
}

TEST(ThreadStop, OwnerStopEndsThreadBetweenSteps) {
  CountingThread thread;
  ASSERT_EQ(thread.Create(), 1);
  // Waiting for several waits puts the loop well inside its step/wait cycle before the stop.
  ASSERT_TRUE(WaitUntil([&] { return thread.waits > 2; }));
  EXPECT_EQ(thread.Stop(), 1);
  // Stop waits for the end, so the thread no longer runs by the time it returns.
  EXPECT_EQ(thread.IsRunning(), 0);
  EXPECT_EQ(thread.exits, 1);
  // OnExit comes after the last step: none ran after it.
  EXPECT_EQ(thread.runs, thread.runsAtExit);
}

// Stops itself from inside its first step.
class SelfStoppingThread : public Thread {
 public:
  ~SelfStoppingThread() override { Stop(0); }
  std::atomic<int> runs{0};
  std::atomic<int> stopResult{-1};

 protected:
  int Run() override {
    ++runs;
    // Stop called from the thread itself returns 1 at once instead of waiting for its own end. The
    // loop still ends after this step, even though the step returns 1.
    stopResult = Stop(0);
    return 1;
  }
};

TEST(ThreadStop, SelfStopReturnsAtOnceAndEndsAfterTheStep) {
  SelfStoppingThread thread;
  ASSERT_EQ(thread.Create(), 1);
  ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning() == 0; }));
  EXPECT_EQ(thread.stopResult, 1);
  EXPECT_EQ(thread.runs, 1);
}

TEST(ThreadStop, SuspendedThreadStoppedBeforeResumeRunsNoStep) {
  CountingThread thread;
  // Created suspended, the thread has not reached OnStart yet.
  ASSERT_EQ(thread.Create(Thread::CREATE_SUSPENDED), 1);
  // Its loop never sleeps, so asleep it is held before its start.
  ASSERT_TRUE(WaitUntilAsleep(thread.GetThreadId()));
  EXPECT_EQ(thread.starts, 0);
  // Stop wakes the suspended thread, which runs OnStart and OnExit but no step, and its started
  // event stays unset.
  EXPECT_EQ(thread.Stop(), 1);
  EXPECT_EQ(thread.runs, 0);
  EXPECT_EQ(thread.starts, 1);
  EXPECT_EQ(thread.exits, 1);
  EXPECT_FALSE(thread.WasStarted());
}

TEST(ThreadStop, WakesThreadSuspendedSeveralTimes) {
  relio::test::LogCapture log;
  CountingThread thread;
  ASSERT_EQ(thread.Create(Thread::CREATE_SUSPENDED), 1);
  // Suspend returns the count before the call, and creating the thread suspended already counts as
  // one. That gives 1, then 2, and 3 suspensions for Stop to undo.
  EXPECT_EQ(thread.Suspend(), 1u);
  EXPECT_EQ(thread.Suspend(), 2u);
  EXPECT_EQ(thread.Stop(), 1);
  EXPECT_EQ(thread.IsRunning(), 0);
  const std::string id = ThreadIdText(thread.GetThreadId());
  // Stop logs the suspension count once, then forces the thread awake.
  EXPECT_EQ(log.Count("Thread (" + id + ") has being suspended 3 times. Forced wake up."), 1);
}

// Blocks inside its step until released.
class StuckThread : public Thread {
 public:
  ~StuckThread() override { Stop(0); }
  std::promise<void> release;
  std::atomic<bool> inRun{false};

 protected:
  int Run() override {
    inRun = true;
    // Blocks until the test sets the promise; the 0 returned afterwards ends the loop.
    release.get_future().wait();
    return 0;
  }
};

TEST(ThreadStop, ForcedStopReportsThreadThatDoesNotEndAndKeepsWaiting) {
  relio::test::LogCapture log;
  StuckThread thread;
  ASSERT_EQ(thread.Create(), 1);
  ASSERT_TRUE(WaitUntil([&] { return thread.inRun.load(); }));

  std::atomic<bool> stopped{false};
  // Stop(1) blocks, so it runs on its own thread while the test watches the log.
  std::thread stopper([&] {
    thread.Stop(1);
    stopped = true;
  });
  const std::string text =
      "Abnormal thread (" + ThreadIdText(thread.GetThreadId()) + ") termination by thread";
  // The forced stop first reports the thread that does not end.
  EXPECT_TRUE(log.WaitFor(text, 60s));
  EXPECT_FALSE(stopped.load()) << "a forced stop must not return while the thread still runs";
  EXPECT_EQ(thread.IsRunning(), 1);
  // From then on it waits as an unforced stop does, with a warning every 10 s.
  EXPECT_TRUE(log.WaitFor(
      "Thread (" + ThreadIdText(thread.GetThreadId()) + ") is not stopped (possible deadlock), attempt=100",
      60s));
  EXPECT_FALSE(stopped.load());

  // Releasing the step lets Run return 0, the loop ends and the blocked Stop returns.
  thread.release.set_value();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(thread.IsRunning(), 0);
  // The forced-stop report appears once, even though the waiting went on afterwards.
  EXPECT_EQ(log.Count(text), 1);
}

TEST(ThreadSuspend, CountsNestedSuspendsAndResumes) {
  relio::test::LogCapture log;
  CountingThread thread;
  ASSERT_EQ(thread.Create(), 1);
  const std::string id = ThreadIdText(thread.GetThreadId());
  const std::string caller = ThreadIdText(platform::GetCurrentThreadId());

  // The first Suspend returns the earlier count of 0 and logs nothing.
  EXPECT_EQ(thread.Suspend(), 0u);
  EXPECT_EQ(thread.Suspend(), 1u);
  // A nested Suspend only raises the count and says so in the log.
  EXPECT_EQ(log.Count("Suspend (" + id + ") by " + caller +
                      ". Thread already been suspeded. Just increase suspend count=2"),
            1);
  // Resume also returns the count before the call. At 2 it only lowers the count, at 1 it really
  // resumes, and at 0 there is nothing to undo.
  EXPECT_EQ(thread.Resume(), 2u);
  EXPECT_EQ(log.Count("Resume (" + id + ") by " + caller +
                      ". Thread hasn't been resumed. Just decreased suspend count=1"),
            1);
  EXPECT_EQ(thread.Resume(), 1u);
  EXPECT_EQ(thread.Resume(), 0u);
  // Only the nested suspend and the partial resume are logged.
  EXPECT_EQ(log.Count("Suspend ("), 1);
  EXPECT_EQ(log.Count("Resume ("), 1);
}

TEST(ThreadSuspend, RefusesToSuspendBeyond127Times) {
  relio::test::LogCapture log;
  CountingThread thread;
  ASSERT_EQ(thread.Create(Thread::CREATE_SUSPENDED), 1);
  // Creation counts as the first suspension, and the loop brings the total to 127, so the next
  // call goes past the limit.
  for (std::uint32_t count = 1; count < 127; ++count) ASSERT_EQ(thread.Suspend(), count);
  // Cleared first so the check proves that Suspend set errno itself.
  errno = 0;
  EXPECT_EQ(thread.Suspend(), Thread::SUSPEND_FAILED);
  EXPECT_EQ(errno, EAGAIN);
  // The log tells the number the caller then reads.
  const int error = platform::GetLastError();
  EXPECT_EQ(error, static_cast<int>(platform::LastErrorOfSystemError(EAGAIN)));
  EXPECT_EQ(log.Count("Suspend (" + ThreadIdText(thread.GetThreadId()) + ") by " +
                      ThreadIdText(platform::GetCurrentThreadId()) +
                      ". Error GetLastError=" + std::to_string(error)),
            1);
  EXPECT_EQ(thread.Stop(), 1) << "a stop wakes it from every suspension";
  // The thread was suspended from creation until the stop, so no step ran.
  EXPECT_EQ(thread.runs, 0);
}

// Stays inside its first step until released; counts the steps and the waits after them.
class HeldStepThread : public Thread {
 public:
  ~HeldStepThread() override { Stop(0); }
  std::atomic<int> runs{0};
  std::atomic<int> waits{0};
  std::promise<void> release;

 protected:
  int Run() override {
    // Only the first step blocks; later steps return at once so the loop can go on after Resume.
    if (++runs == 1) released_.wait();
    return 1;
  }
  void Wait() override {
    ++waits;
    std::this_thread::yield();
  }

 private:
  // Initialised after release because it is declared later, so the promise already exists when its
  // future is taken.
  std::shared_future<void> released_ = release.get_future().share();
};

TEST(ThreadSuspend, SuspendedThreadFinishesItsStepAndStartsNoFurtherOne) {
  HeldStepThread thread;
  ASSERT_EQ(thread.Create(), 1);
  ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1; }));
  // Suspending during a step returns the earlier count 0; the step under way is not interrupted.
  ASSERT_EQ(thread.Suspend(), 0u);
  thread.release.set_value();  // the step under way ends
  // Past the step's end it sleeps only where a suspended thread is held, before any further step.
  ASSERT_TRUE(WaitUntil([&] { return thread.waits == 1; }));
  ASSERT_TRUE(WaitUntilAsleep(thread.GetThreadId()));
  EXPECT_EQ(thread.runs, 1);
  // Resume returns 1, the count before it, and the loop goes on.
  ASSERT_EQ(thread.Resume(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return thread.runs > 1; }));
}

TEST(ThreadSuspend, CallsWithoutThreadFail) {
  CountingThread thread;
  // Cleared so that each check proves the failing call set the error code itself.
  platform::SetLastError(0);
  EXPECT_EQ(thread.Suspend(), Thread::SUSPEND_FAILED);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
  platform::SetLastError(0);
  EXPECT_EQ(thread.Resume(), Thread::SUSPEND_FAILED);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
  // Without a thread the priority calls report 0, and the id is 0.
  EXPECT_EQ(thread.SetPriority(platform::THREAD_PRIORITY_HIGHEST), 0);
  EXPECT_EQ(thread.GetPriority(), 0);
  EXPECT_EQ(thread.GetHandle(), platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(thread.GetThreadId(), 0u);
}

// Records the priority its own thread sees in its first step.
class PriorityProbe : public Thread {
 public:
  ~PriorityProbe() override { Stop(0); }
  // 999 is a value no priority takes, so a Run that never executed shows up.
  std::atomic<int> seen{999};

 protected:
  int Run() override {
    seen = platform::GetCurrentThreadPriority();
    return 0;
  }
};

TEST(ThreadPriority, PrioritySetWhileSuspendedIsTheThreadsOwnAtItsFirstStep) {
  PriorityProbe thread;
  ASSERT_EQ(thread.Create(Thread::CREATE_SUSPENDED), 1);
  // A value that is not a thread priority is refused and the priority stays normal.
  EXPECT_EQ(thread.SetPriority(7), 0) << "not a thread priority";
  EXPECT_EQ(thread.GetPriority(), platform::THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(thread.SetPriority(platform::THREAD_PRIORITY_BELOW_NORMAL), 1);
  EXPECT_EQ(thread.GetPriority(), platform::THREAD_PRIORITY_BELOW_NORMAL);
  // The priority set while the thread was held is the one its first step reads from its own
  // thread.
  ASSERT_EQ(thread.Resume(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning() == 0; }));
  EXPECT_EQ(thread.seen, platform::THREAD_PRIORITY_BELOW_NORMAL);
}

// Keeps the name and stack its thread was given.
class NameAndStackProbe : public Thread {
 public:
  ~NameAndStackProbe() override { Stop(0); }
  std::string comm;
  std::size_t stackSize = 0;

 protected:
  int Run() override {
    // The Linux kernel keeps each task's name in /proc/self/task/<tid>/comm, limited to 15
    // characters.
    std::ifstream file("/proc/self/task/" + std::to_string(platform::GetCurrentThreadId()) + "/comm");
    std::getline(file, comm);
    pthread_attr_t attributes;
    // Reports the stack actually reserved; stackSize stays 0 if the call fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stackSize);
      pthread_attr_destroy(&attributes);
    }
    return 0;
  }
};

TEST(ThreadCreate, NamesTheSystemThread) {
  // The long name is 29 characters: the kernel keeps its first 15, while GetName keeps it whole.
  const std::string longName = "Reader::192.168.100.200:12345";
  struct Case {
    const char* name;
    std::string comm;
    std::string kept;
  } cases[] = {
      {"LogWriter", "LogWriter", "LogWriter"},
      {longName.c_str(), longName.substr(0, 15), longName},
      {nullptr, "Thread", "Thread"},
      {"", "Thread", "Thread"},
  };
  // A null and an empty name both fall back to "Thread".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    NameAndStackProbe thread;
    ASSERT_EQ(thread.Create(0, 0, c.name), 1);
    ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning() == 0; }));
    EXPECT_EQ(thread.comm, c.comm);
    EXPECT_EQ(thread.GetName(), c.kept);
  }
}

TEST(ThreadCreate, NameIsCutTo63Characters) {
  NameAndStackProbe thread;
  const std::string name(80, 'n');
  ASSERT_EQ(thread.Create(0, 0, name.c_str()), 1);
  // GetName keeps at most 63 characters of the name given to Create.
  EXPECT_EQ(std::string(thread.GetName()), name.substr(0, 63));
}

// The checks use EXPECT_GE because the system may round a stack size up. A request of 0 means the
// default size, and a request of 1 is raised to at least PTHREAD_STACK_MIN.
TEST(ThreadCreate, ReservesTheRequestedStack) {
  struct Case {
    std::uint32_t requested;
    std::size_t atLeast;
  } cases[] = {
      {0, Thread::DEFAULT_STACK_SIZE},
      {1u << 20, 1u << 20},
      {1, static_cast<std::size_t>(PTHREAD_STACK_MIN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    NameAndStackProbe thread;
    ASSERT_EQ(thread.Create(0, c.requested), 1);
    ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning() == 0; }));
    EXPECT_GE(thread.stackSize, c.atLeast);
  }
}

// Tells where and how often it was destroyed.
struct Destruction {
  // More than one destruction of the same object would push this past the number of objects.
  std::atomic<int> count{0};
  std::atomic<std::uint32_t> threadId{0};
};

// Ends after `steps` steps (0: only when asked to).
class SelfDeletingThread : public Thread {
 public:
  SelfDeletingThread(Destruction& destruction, int steps) : destruction_(destruction), steps_(steps) {}
  ~SelfDeletingThread() override {
    Stop(0);
    // Records which thread ran the destructor, so a test can tell caller-side deletion from
    // worker-side deletion.
    destruction_.threadId = platform::GetCurrentThreadId();
    ++destruction_.count;
  }

 protected:
  // With steps_ = 0 every step returns 1. Otherwise the counter falls per step, so steps_ = 1
  // returns 0 on the first step.
  int Run() override { return steps_ == 0 || --steps_ > 0 ? 1 : 0; }
  void Wait() override { std::this_thread::yield(); }

 private:
  Destruction& destruction_;
  int steps_;
};

TEST(ThreadDeleteWhenStopped, EndedObjectIsDeletedAtOnce) {
  Destruction destruction;
  auto* thread = new SelfDeletingThread(destruction, 1);
  ASSERT_EQ(thread->Create(), 1);
  ASSERT_TRUE(WaitUntil([&] { return thread->IsRunning() == 0; }));
  // Once the thread has ended, DeleteWhenStopped returns 1 and deletes the object on the calling
  // thread before it returns.
  EXPECT_EQ(thread->DeleteWhenStopped(), 1);
  EXPECT_EQ(destruction.count, 1);
  EXPECT_EQ(destruction.threadId, platform::GetCurrentThreadId());
}

TEST(ThreadDeleteWhenStopped, NeverCreatedObjectIsDeletedAtOnce) {
  Destruction destruction;
  // An object that never had a thread is deleted at once as well.
  EXPECT_EQ((new SelfDeletingThread(destruction, 1))->DeleteWhenStopped(), 1);
  EXPECT_EQ(destruction.count, 1);
}

TEST(ThreadDeleteWhenStopped, RunningThreadDeletesItsOwnObject) {
  Destruction destruction;
  auto* thread = new SelfDeletingThread(destruction, 0);
  ASSERT_EQ(thread->Create(), 1);
  const std::uint32_t id = thread->GetThreadId();
  // The loop of this object ends only on a stop request, so the deletion that follows shows that
  // DeleteWhenStopped asks the thread to stop. It returns 0 and leaves the deletion to the worker.
  EXPECT_EQ(thread->DeleteWhenStopped(), 0);
  ASSERT_TRUE(WaitUntil([&] { return destruction.count > 0; }));
  // The destructor ran on the worker itself.
  EXPECT_EQ(destruction.threadId, id);
}

TEST(ThreadDeleteWhenStopped, EveryObjectIsDeletedOnceWhenRacingTheThreadsEnd) {
  constexpr int kObjects = 2000;
  Destruction destruction;
  for (int i = 0; i < kObjects; ++i) {
    auto* thread = new SelfDeletingThread(destruction, 1);
    ASSERT_EQ(thread->Create(0, 0, "SelfDeleting"), 1);
    // Each one-step thread may end before or after this call, and both paths must delete the
    // object exactly once.
    thread->DeleteWhenStopped();
  }
  EXPECT_TRUE(WaitUntil([&] { return destruction.count >= kObjects; }));
  // A second deletion could only come from a thread not yet ended (each was named before its object
  // went): once they are all gone, the count is final.
  EXPECT_TRUE(WaitUntil([] { return relio::test::ThreadsNamed("SelfDeleting").empty(); }));
  EXPECT_EQ(destruction.count, kObjects);
}

#ifndef NDEBUG
// Forgets to stop its thread in its destructor. Its thread spends its time asleep, so that it seldom makes a
// virtual call while the object is being destroyed.
class CarelessThread : public Thread {
 protected:
  // Never ends, so the thread is still running when the object is deleted.
  int Run() override { return 1; }
  void Wait() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

// The thread may still make a virtual call once the destruction has begun and before the check, and the
// runtime then reports the pure virtual call; under ThreadSanitizer the misuse may be reported as the race of
// the destructor with those calls. Each report ends the process.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kCarelessThreadCaught =
    "must stop its thread in its own destructor|pure virtual method called|data race on vptr";
#else
constexpr const char* kCarelessThreadCaught =
    "must stop its thread in its own destructor|pure virtual method called";
#endif

TEST(ThreadDeathTest, DestroyingARunningThreadWithoutStoppingItIsCaught) {
  // The threadsafe style re-executes the test binary for the death statement, which a process that
  // already runs threads needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Deleting without Stop in the derived destructor must end the process with one of the expected
  // reports.
  EXPECT_DEATH(
      {
        auto* thread = new CarelessThread;
        thread->Create();
        delete thread;
      },
      kCarelessThreadCaught);
}
#endif

}  // namespace
