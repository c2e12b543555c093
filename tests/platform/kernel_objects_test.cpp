#include <platform/kernel_objects.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "object_lock_holder.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using relio::test::WaitPoint;
using relio::test::WaitUntil;
using relio::test::WaitUntilAsleep;

// The file in the shared-memory folder that the name `name` (of characters kept by the encoding) has under
// this test's object-name prefix.
std::string FileOf(const std::string& name) {
  return "/dev/shm/" + std::string(std::getenv("VANTOREL_OBJECT_PREFIX")) + name;
}

bool Present(const std::string& name) {
  return ::access(FileOf(name).c_str(), F_OK) == 0;
}

// A forked child that runs `body` and reports readiness through a pipe; the parent can wait for it to be
// ready, kill it or collect its exit code.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int ready = fds[1];
      const auto signalReady = [ready] { (void)!::write(ready, "r", 1); };
      ::_exit(body(signalReady));
    }
    ::close(fds[1]);
    ready_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) Kill();
    if (ready_ >= 0) ::close(ready_);
  }
  bool WaitReady() {
    char byte = 0;
    return ::read(ready_, &byte, 1) == 1;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ExitCode();
  }
  pid_t Pid() const { return pid_; }
  int ExitCode() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  bool reaped_ = false;
};

// Closes a handle at the end of a scope.
struct Handle {
  explicit Handle(HANDLE handle) : value(handle) {}
  ~Handle() {
    if (value != nullptr) CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE value;
};

TEST(KernelObjects, CreateOpensALiveObjectUnchangedAndTheLastCloseRemovesIt) {
  SetLastError(77);
  Handle first(CreateEventA(nullptr, true, false, "Vantorel.Life"));
  ASSERT_NE(first.value, nullptr);
  EXPECT_EQ(GetLastError(), 0);
  ASSERT_TRUE(SetEvent(first.value));
  {
    Handle second(CreateEventA(nullptr, false, false, "Vantorel.Life"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(PeekEvent(second.value));  // state kept, and still manual reset:
    EXPECT_EQ(WaitForSingleObject(second.value, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second.value, 0), WAIT_OBJECT_0);
    Handle opened(OpenEventA(EVENT_ALL_ACCESS, false, "Vantorel.Life"));
    EXPECT_NE(opened.value, nullptr);
  }
  EXPECT_TRUE(IsHeldByOthers(first.value) == false);
  ASSERT_TRUE(CloseHandle(first.value));
  first.value = nullptr;
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, false, "Vantorel.Life"), nullptr);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, false, "Vantorel.Missing"), nullptr);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, false, "Vantorel.Missing"), nullptr);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, false, "Vantorel.Missing"), nullptr);
}

TEST(KernelObjects, ANameTakenByOneKindRefusesTheOthers) {
  Handle event(CreateEventA(nullptr, false, false, "Vantorel.Kind"));
  ASSERT_NE(event.value, nullptr);
  EXPECT_EQ(CreateMutexA(nullptr, false, "Vantorel.Kind"), nullptr);
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, "Vantorel.Kind"),
            nullptr);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, false, "Vantorel.Kind"), nullptr);
  EXPECT_FALSE(ReleaseMutex(event.value));
  Handle mutex(CreateMutexA(nullptr, false, nullptr));
  EXPECT_FALSE(SetEvent(mutex.value));
  EXPECT_EQ(MapViewOfFile(event.value, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
}

TEST(KernelObjects, NamesAreKeptApartOrRefused) {
  const std::vector<std::string> names = {
      "a\\b",
      "a/b",
      "a%2Fb",
      "a%2fb",
      "x:y",
      "\xc3\xa9t\xc3\xa9",
      "ABC",
      "abc",
      "Global\\Vantorel",
      std::string(250, 'n') + "1",
      std::string(250, 'n') + "2",
      std::string(260, 'z'),
  };
  std::vector<HANDLE> handles;
  for (const std::string& name : names) {
    handles.push_back(CreateEventA(nullptr, false, false, name.c_str()));
    EXPECT_NE(handles.back(), nullptr) << name;
    EXPECT_EQ(GetLastError(), 0) << "collides: " << name;
  }
  EXPECT_EQ(CreateEventA(nullptr, false, false, std::string(261, 'z').c_str()), nullptr);
  EXPECT_EQ(CreateEventA(nullptr, false, false, std::string(300, 'z').c_str()), nullptr);
  for (HANDLE handle : handles) CloseHandle(handle);
}

TEST(KernelObjects, PrefixKeepsRunsApart) {
  Handle mine(CreateEventA(nullptr, false, false, "Vantorel.Prefixed"));
  const std::string saved = std::getenv("VANTOREL_OBJECT_PREFIX");
  ::setenv("VANTOREL_OBJECT_PREFIX", (saved + "other.").c_str(), 1);
  Handle theirs(CreateEventA(nullptr, false, false, "Vantorel.Prefixed"));
  EXPECT_EQ(GetLastError(), 0);
  ::setenv("VANTOREL_OBJECT_PREFIX", saved.c_str(), 1);
  Handle again(CreateEventA(nullptr, false, false, "Vantorel.Prefixed"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(KernelObjects, EventResetModesAndTimedWaits) {
  struct Case {
    const char* name;  // null: process-local
    bool manualReset;
  };
  for (const Case& c : {Case{nullptr, false}, Case{nullptr, true}, Case{"Vantorel.Auto", false},
                        Case{"Vantorel.Manual", true}, Case{"", false}}) {
    Handle event(CreateEventA(nullptr, c.manualReset, false, c.name));
    ASSERT_NE(event.value, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event.value, 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    SetEvent(event.value);
    SetEvent(event.value);  // binary, not counting
    EXPECT_TRUE(PeekEvent(event.value));
    EXPECT_TRUE(PeekEvent(event.value));
    EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.value, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ResetEvent(event.value);
    EXPECT_FALSE(PeekEvent(event.value));
    Handle initiallySet(CreateEventA(nullptr, c.manualReset, true, nullptr));
    EXPECT_EQ(WaitForSingleObject(initiallySet.value, 0), WAIT_OBJECT_0);
  }
}

TEST(KernelObjects, ManualResetWakesEveryWaiter) {
  Handle event(CreateEventA(nullptr, true, false, "Vantorel.All"));
  std::atomic<int> woken{0};
  WaitPoint waiting[3];
  std::vector<std::thread> waiters;
  for (WaitPoint& point : waiting) {
    waiters.emplace_back([&] {
      point.Reach();
      woken += WaitForSingleObject(event.value, 10000) == WAIT_OBJECT_0 ? 1 : 0;
    });
  }
  for (const WaitPoint& point : waiting) EXPECT_TRUE(point.WaitUntilBlocked());
  SetEvent(event.value);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 3);
}

TEST(KernelObjects, EventSetInOneProcessWakesAWaiterInAnother) {
  Handle event(CreateEventA(nullptr, false, false, "Vantorel.Cross"));
  Handle done(CreateEventA(nullptr, false, false, "Vantorel.CrossDone"));
  Child child([](auto ready) {
    HANDLE opened = OpenEventA(SYNCHRONIZE, false, "Vantorel.Cross");
    HANDLE answer = OpenEventA(EVENT_MODIFY_STATE, false, "Vantorel.CrossDone");
    if (opened == nullptr || answer == nullptr) return 1;
    ready();
    if (WaitForSingleObject(opened, 10000) != WAIT_OBJECT_0) return 2;
    SetEvent(answer);
    return 0;
  });
  ASSERT_TRUE(child.WaitReady());
  ASSERT_TRUE(WaitUntilAsleep(child.Pid()));  // in its wait: nothing else after ready() sleeps
  SetEvent(event.value);
  EXPECT_EQ(WaitForSingleObject(done.value, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_FALSE(PeekEvent(event.value));  // the child consumed it
}

TEST(KernelObjects, OneSetWakesOneOfTwoAutoResetWaiters) {
  Handle event(CreateEventA(nullptr, false, false, "Vantorel.One"));
  const auto waiter = [](auto ready) {
    HANDLE opened = OpenEventA(SYNCHRONIZE, false, "Vantorel.One");
    ready();
    return WaitForSingleObject(opened, 3000) == WAIT_OBJECT_0 ? 10 : 20;
  };
  Child first(waiter);
  Child second(waiter);
  ASSERT_TRUE(first.WaitReady());
  ASSERT_TRUE(second.WaitReady());
  ASSERT_TRUE(WaitUntilAsleep(first.Pid()));
  ASSERT_TRUE(WaitUntilAsleep(second.Pid()));
  SetEvent(event.value);
  EXPECT_EQ(first.ExitCode() + second.ExitCode(), 30);
}

TEST(KernelObjects, ObjectsOfAKilledHolderAreGone) {
  Child child([](auto ready) {
    CreateEventA(nullptr, true, true, "Vantorel.Killed.Event");
    CreateMutexA(nullptr, false, "Vantorel.Killed.Mutex");
    CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Vantorel.Killed.Map");
    ready();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(child.WaitReady());
  {
    Handle opened(OpenEventA(SYNCHRONIZE, false, "Vantorel.Killed.Event"));
    ASSERT_NE(opened.value, nullptr);
    EXPECT_TRUE(IsHeldByOthers(opened.value));
    EXPECT_TRUE(IsHeldByOthers(opened.value));  // asking keeps this handle's own hold
    child.Kill();
    EXPECT_FALSE(IsHeldByOthers(opened.value));
  }
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, false, "Vantorel.Killed.Event"), nullptr);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, false, "Vantorel.Killed.Mutex"), nullptr);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, false, "Vantorel.Killed.Map"), nullptr);
  Handle fresh(CreateEventA(nullptr, false, false, "Vantorel.Killed.Event"));
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_FALSE(PeekEvent(fresh.value));
}

TEST(KernelObjects, AProcessThatInheritedAHandleKeepsTheObjectAfterItsCreatorWasKilled) {
  // The inherited descriptor keeps the creator's lock, which names the killed creator: the object still
  // exists while the process holding that descriptor runs, and is gone once it ended too.
  // The heir comes back to this process when the creator ends, so that this test can reap it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  Child creator([&](auto ready) {
    CreateEventA(nullptr, true, true, "Vantorel.Inherited");
    const pid_t heir = ::fork();
    if (heir == 0) {
      ::pause();
      ::_exit(0);
    }
    (void)!::write(pids[1], &heir, sizeof heir);
    ready();
    ::pause();
    return 0;
  });
  ::close(pids[1]);
  pid_t heir = -1;
  ASSERT_EQ(::read(pids[0], &heir, sizeof heir), static_cast<ssize_t>(sizeof heir));
  ::close(pids[0]);
  ASSERT_TRUE(creator.WaitReady());
  creator.Kill();
  {
    Handle again(CreateEventA(nullptr, true, false, "Vantorel.Inherited"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(PeekEvent(again.value)) << "the creator's event, still set";
  }
  ::kill(heir, SIGKILL);
  ASSERT_EQ(::waitpid(heir, nullptr, 0), heir);
  Handle fresh(CreateEventA(nullptr, true, false, "Vantorel.Inherited"));
  EXPECT_EQ(GetLastError(), 0);
}

// A child forked without exec holds what it inherited as any other holder does: its parent closing the
// handle or ending normally leaves the object's name to it, a third process opens the object by that name
// and reaches the child, and the child, last to hold it, removes the name when it closes its handle.
TEST(KernelObjects, AForkedChildHoldsWhatItInheritedOnItsOwn) {
  enum class LetGo { kClose, kNormalExit };
  for (const LetGo letGo : {LetGo::kClose, LetGo::kNormalExit}) {
    SCOPED_TRACE(letGo == LetGo::kClose ? "the parent closes its handle" : "the parent ends normally");
    int report[2];  // heir -> test: 's' (saw the set) or 't' (timed out), then 'c' (closed)
    int go[2];      // test -> heir: close now
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    Child parent([&](auto ready) {
      ::close(report[0]);
      ::close(go[1]);
      HANDLE event = CreateEventA(nullptr, true, false, "Vantorel.Forked");
      const pid_t heir = ::fork();
      if (heir == 0) {
        const char seen = WaitForSingleObject(event, 20000) == WAIT_OBJECT_0 ? 's' : 't';
        (void)!::write(report[1], &seen, 1);
        char byte = 0;
        (void)!::read(go[0], &byte, 1);
        CloseHandle(event);
        (void)!::write(report[1], "c", 1);
        ::_exit(0);
      }
      ::close(report[1]);
      ::close(go[0]);
      if (letGo == LetGo::kNormalExit) std::exit(heir > 0 ? 0 : 1);
      CloseHandle(event);
      ready();
      ::pause();
      return 0;
    });
    ::close(report[1]);
    ::close(go[0]);
    if (letGo == LetGo::kNormalExit) {
      ASSERT_EQ(parent.ExitCode(), 0);
    } else {
      ASSERT_TRUE(parent.WaitReady());
    }
    char seen = 0;
    {
      Handle opened(OpenEventA(EVENT_ALL_ACCESS, false, "Vantorel.Forked"));
      EXPECT_NE(opened.value, nullptr) << "the name went with the parent's hold";
      if (opened.value != nullptr) {
        EXPECT_TRUE(IsHeldByOthers(opened.value));
        EXPECT_TRUE(SetEvent(opened.value));
      }
      EXPECT_EQ(::read(report[0], &seen, 1), 1);
    }
    EXPECT_EQ(seen, 's') << "the heir never saw the set";
    EXPECT_TRUE(Present("Vantorel.Forked")) << "closed here while the heir still holds it";
    (void)!::write(go[1], "g", 1);
    ::close(go[1]);
    char closed = 0;
    EXPECT_EQ(::read(report[0], &closed, 1), 1);
    ::close(report[0]);
    EXPECT_FALSE(Present("Vantorel.Forked")) << "the heir, last to hold it, left the name at its close";
  }
}

// Children forked while another thread worked on named objects (and so, at times, held the lock of the
// namespace) hold up nobody: the lock goes when that thread is done, whatever the children do.
TEST(KernelObjects, ChildrenForkedDuringObjectWorkLeaveTheNamespaceFree) {
  std::atomic<bool> stop{false};
  std::thread worker([&stop] {
    while (!stop.load()) CloseHandle(CreateEventA(nullptr, false, false, "Vantorel.Busy"));
  });
  std::vector<pid_t> children;
  for (int i = 0; i < 20; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    if (child > 0) children.push_back(child);
    std::this_thread::sleep_for(1ms);  // spreads the forks over the worker's calls
  }
  stop.store(true);
  worker.join();
  SetNamedObjectLockWait(2000);
  HANDLE event = CreateEventA(nullptr, false, false, "Vantorel.Free");
  const int error = GetLastError();
  SetNamedObjectLockWait(5000);
  EXPECT_NE(event, nullptr) << "error " << error;
  if (event != nullptr) CloseHandle(event);
  for (const pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

// Whether the child `pid` ends within `limit`; if not, it is killed (with its process group when it leads
// one). Either way it is reaped.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    ::kill(::getpgid(pid) == pid ? -pid : pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return ended;
}

// A child forked while another thread is inside a call of a table of this process makes calls of its own
// there: the table's lock is not left held by a thread the child does not have.
TEST(KernelObjects, AChildForkedDuringATableCallMakesCallsOfItsOwn) {
  struct Case {
    const char* table;
    void (*busy)(HANDLE mapping, HANDLE event);  // one call of the parent's other thread
    bool (*child)();                             // the child's calls: true when they all succeed
  };
  const Case cases[] = {
      {"handle",  // inside the handle table most of the time
       [](HANDLE, HANDLE event) { SetEvent(event); },
       [] {
         HANDLE own = CreateEventA(nullptr, false, false, nullptr);
         return own != nullptr && SetEvent(own) && CloseHandle(own);
       }},
      {"view",  // inside the view table a good part of the time
       [](HANDLE mapping, HANDLE) {
         if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 64)) UnmapViewOfFile(view);
       },
       [] {
         HANDLE own = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
         if (own == nullptr) return false;
         void* view = MapViewOfFile(own, FILE_MAP_ALL_ACCESS, 0, 0, 64);
         return view != nullptr && UnmapViewOfFile(view) && CloseHandle(own);
       }},
  };
  Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
  Handle event(CreateEventA(nullptr, true, false, nullptr));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.table);
    std::atomic<bool> stop{false};
    std::thread caller([&] {
      while (!stop.load()) test.busy(mapping.value, event.value);
    });
    for (int fork = 0; fork < 200; ++fork) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) ::_exit(test.child() ? 0 : 1);
      int status = -1;
      const bool ended = EndsWithin(child, 5s, status);
      if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        stop.store(true);
        caller.join();
        FAIL() << "fork " << fork << ": the child " << (ended ? "failed its " : "hung at its first ")
               << test.table << " call";
      }
    }
    stop.store(true);
    caller.join();
  }
}

// A process returning from main while another of its threads forks in a loop ends: the exit step that
// removes its names (keeping an exclusive hold on what it removed), the forks and the close of a handle by
// a global after the exit step never wait for one another. Two namespaces, so the exit step goes on after
// a fork. The process is run many times, since a run hangs only when the fork falls in the wrong place.
TEST(KernelObjects, AProcessEndsWhileAnotherOfItsThreadsForks) {
  const std::string prefix = std::string(std::getenv("VANTOREL_OBJECT_PREFIX")) + "exitfork.";
  for (int run = 0; run < 40; ++run) {
    const pid_t probe = ::fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
      ::setpgid(0, 0);  // its children go with it if it has to be killed
      ::setenv("VANTOREL_OBJECT_PREFIX", prefix.c_str(), 1);
      ::execl(RELIO_KERNEL_OBJECTS_EXIT_PROBE, RELIO_KERNEL_OBJECTS_EXIT_PROBE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = -1;
    const bool ended = EndsWithin(probe, 10s, status);
    // What a child alive at the exit step still held is left behind, as a killed holder's is.
    for (const std::string& file :
         {prefix + "Vantorel.ExitFork.Closed", prefix + "Vantorel.ExitFork.Kept", prefix + "%lock",
          prefix + "second.Vantorel.ExitFork.Other", prefix + "second.%lock"}) {
      ::unlink(("/dev/shm/" + file).c_str());
    }
    ASSERT_TRUE(ended) << "run " << run << ": the process hung at its exit";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": status " << status;
  }
}

TEST(KernelObjects, LeftoversOfEndedHoldersAreRemovedByTheNextProcess) {
  // Runs in its own process (as under ctest): the first named object of a process clears the leftovers of
  // its own namespace, and only those.
  const std::string prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  const std::string foreignPrefix = "foreign." + prefix;
  const std::string file = "/dev/shm/" + prefix + "Vantorel.Left";
  const std::string foreignFile = "/dev/shm/" + foreignPrefix + "Vantorel.Left";
  Child child([&](auto) {
    CreateEventA(nullptr, false, false, "Vantorel.Left");
    ::setenv("VANTOREL_OBJECT_PREFIX", foreignPrefix.c_str(), 1);
    CreateEventA(nullptr, false, false, "Vantorel.Left");
    return 0;  // ends without closing its handles
  });
  ASSERT_EQ(child.ExitCode(), 0);
  ASSERT_EQ(::access(file.c_str(), F_OK), 0);
  ASSERT_EQ(::access(foreignFile.c_str(), F_OK), 0);
  Handle unrelated(CreateEventA(nullptr, false, false, "Vantorel.Unrelated"));
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  EXPECT_EQ(::access(foreignFile.c_str(), F_OK), 0);
  ::unlink(foreignFile.c_str());
  ::unlink(("/dev/shm/" + foreignPrefix + "%lock").c_str());  // the foreign namespace's lock stayed with it
}

TEST(KernelObjects, ANormalExitRemovesTheNamesItWasLastToHold) {
  // Held here before the fork: the child inherits these handles and also opens "Shared" on its own.
  Handle parent(CreateEventA(nullptr, true, false, "Vantorel.Exit.Parent"));
  Handle shared(CreateEventA(nullptr, true, false, "Vantorel.Exit.Shared"));
  Child child([](auto) {
    CreateEventA(nullptr, true, true, "Vantorel.Exit.Event");
    CreateEventA(nullptr, false, false, "Vantorel.Exit.Event");  // two handles of one object
    CreateMutexA(nullptr, true, "Vantorel.Exit.Mutex");          // still owned at the exit
    CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Vantorel.Exit.Map");
    CreateEventA(nullptr, true, false, "Vantorel.Exit.Shared");
    std::exit(0);  // a normal exit, no handle closed
    return 1;
  });
  ASSERT_EQ(child.ExitCode(), 0);
  for (const char* gone : {"Vantorel.Exit.Event", "Vantorel.Exit.Mutex", "Vantorel.Exit.Map"}) {
    EXPECT_FALSE(Present(gone)) << gone;
  }
  // What this process still holds stays, also what the child got from it.
  for (const Handle* held : {&parent, &shared}) {
    EXPECT_TRUE(SetEvent(held->value));
    EXPECT_FALSE(IsHeldByOthers(held->value));
  }
  EXPECT_TRUE(Present("Vantorel.Exit.Parent"));
  Handle again(OpenEventA(SYNCHRONIZE, false, "Vantorel.Exit.Shared"));
  ASSERT_NE(again.value, nullptr);
  EXPECT_TRUE(PeekEvent(again.value)) << "the same object";
}

// A process that ends normally while another of its threads is closing a handle still removes the name it
// was the last to hold. The close waits for the namespace's lock (held here by another process): the exit
// waits for it too, rather than ending the process under the close and leaving the name behind.
TEST(KernelObjects, AProcessEndingWhileAThreadClosesAHandleLeavesNoName) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  Child child([&](auto ready) {
    ::close(go[1]);
    HANDLE event = CreateEventA(nullptr, true, false, "Vantorel.Exit.Closing");
    if (event == nullptr) return 1;
    ready();
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) return 2;
    WaitPoint closing;
    std::thread([&] {
      closing.Reach();
      CloseHandle(event);
    }).detach();
    if (!closing.WaitUntilBlocked()) return 3;
    ready();
    std::exit(0);  // a normal exit, with the close still waiting for the lock
  });
  ::close(go[0]);
  ASSERT_TRUE(child.WaitReady());
  auto stall = std::make_unique<ObjectLockHolder>();
  ASSERT_TRUE(stall->Held());
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  ASSERT_TRUE(child.WaitReady());
  EXPECT_TRUE(WaitUntilAsleep(child.Pid()));  // the exit waits for the lock, or the child has ended
  stall.reset();
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_FALSE(Present("Vantorel.Exit.Closing"));
}

TEST(KernelObjects, TheNamespaceLockIsOurOwnAndItsWaitIsBounded) {
  // Another program that locks the shared-memory folder itself holds up nobody here.
  Child folderLocker([](auto ready) {
    const int fd = ::open("/dev/shm", O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    ready();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(folderLocker.WaitReady());
  std::atomic<bool> done{false};
  std::thread user([&] {
    HANDLE created = CreateEventA(nullptr, false, false, "Vantorel.Lock");
    HANDLE opened = OpenEventA(SYNCHRONIZE, false, "Vantorel.Lock");
    IsHeldByOthers(opened);
    CloseHandle(opened);
    CloseHandle(created);
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10s)) << "held up by the folder's lock";
  folderLocker.Kill();
  user.join();

  // A process that keeps this namespace's own lock makes the calls fail once the wait is over; the
  // namespace of another prefix goes on.
  const std::string prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  Child lockKeeper([&](auto ready) {
    const int fd = ::open(FileOf("%lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    ready();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(lockKeeper.WaitReady());
  SetNamedObjectLockWait(100);
  EXPECT_EQ(CreateEventA(nullptr, false, false, "Vantorel.Lock"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, false, "Vantorel.Lock"), nullptr);
  ::setenv("VANTOREL_OBJECT_PREFIX", ("other." + prefix).c_str(), 1);
  HANDLE other = CreateEventA(nullptr, false, false, "Vantorel.Lock");
  EXPECT_NE(other, nullptr);
  CloseHandle(other);
  ::setenv("VANTOREL_OBJECT_PREFIX", prefix.c_str(), 1);
  lockKeeper.Kill();
  SetNamedObjectLockWait(5000);
  HANDLE later = CreateEventA(nullptr, false, false, "Vantorel.Lock");
  EXPECT_NE(later, nullptr);
  CloseHandle(later);
  // The namespace holds nothing any more, and its lock's file went with its last object.
  EXPECT_FALSE(Present("%lock"));
  EXPECT_NE(::access(("/dev/shm/other." + prefix + "%lock").c_str(), F_OK), 0);
}

TEST(KernelObjects, MutexIsOwnedRecursivelyByOneThread) {
  for (const char* name : {static_cast<const char*>(nullptr), "Vantorel.Owned"}) {
    Handle mutex(CreateMutexA(nullptr, false, name));
    ASSERT_NE(mutex.value, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex.value, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_OBJECT_0);
    std::uint32_t elsewhere = 0;
    bool released = true;
    int error = 0;
    std::thread([&] {
      elsewhere = WaitForSingleObject(mutex.value, 30);
      released = ReleaseMutex(mutex.value);
      error = GetLastError();
    }).join();
    EXPECT_EQ(elsewhere, WAIT_TIMEOUT);
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(mutex.value));
    std::thread([&] { elsewhere = WaitForSingleObject(mutex.value, 0); }).join();
    EXPECT_EQ(elsewhere, WAIT_TIMEOUT);  // one of two holds remains
    EXPECT_TRUE(ReleaseMutex(mutex.value));
    EXPECT_FALSE(ReleaseMutex(mutex.value));
  }
}

TEST(KernelObjects, InitialOwnerTakesOnlyANewMutex) {
  Handle created(CreateMutexA(nullptr, true, "Vantorel.Initial"));
  std::uint32_t elsewhere = 0;
  std::thread([&] {
    HANDLE opened = CreateMutexA(nullptr, true, "Vantorel.Initial");
    elsewhere = WaitForSingleObject(opened, 0);
    CloseHandle(opened);
  }).join();
  EXPECT_EQ(elsewhere, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(created.value));
}

TEST(KernelObjects, MutexOfADeadHolderIsAbandonedAndTaken) {
  Handle mutex(CreateMutexA(nullptr, false, "Vantorel.Abandoned"));
  Child child([](auto ready) {
    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, false, "Vantorel.Abandoned");
    if (WaitForSingleObject(opened, 0) != WAIT_OBJECT_0) return 1;
    ready();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(child.WaitReady());
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_TIMEOUT);
  child.Kill();
  EXPECT_EQ(WaitForSingleObject(mutex.value, 10000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.value));
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_OBJECT_0);  // usable again, no longer abandoned
  EXPECT_TRUE(ReleaseMutex(mutex.value));

  // A thread of this process that ends while owning it abandons it too.
  std::thread([&] { WaitForSingleObject(mutex.value, 0); }).join();
  EXPECT_EQ(WaitForSingleObject(mutex.value, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.value));
}

TEST(KernelObjects, ClosingAHandleEndsWaitsOnIt) {
  Handle owner(CreateMutexA(nullptr, true, "Vantorel.Closing.Mutex"));
  struct Case {
    const char* name;
    HANDLE handle;
  };
  for (const Case& c : {Case{"event", CreateEventA(nullptr, false, false, "Vantorel.Closing.Event")},
                        Case{"mutex", OpenMutexA(SYNCHRONIZE, false, "Vantorel.Closing.Mutex")}}) {
    std::uint32_t result = 0;
    WaitPoint waiting;
    std::thread waiter([&] {
      waiting.Reach();
      result = WaitForSingleObject(c.handle, INFINITE);
    });
    EXPECT_TRUE(waiting.WaitUntilBlocked()) << c.name;
    EXPECT_TRUE(CloseHandle(c.handle)) << c.name;
    waiter.join();
    EXPECT_EQ(result, WAIT_FAILED) << c.name;
    EXPECT_FALSE(CloseHandle(c.handle)) << c.name;
    EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED) << c.name;
  }
  EXPECT_TRUE(ReleaseMutex(owner.value));
}

TEST(KernelObjects, ClosingAnOwnedMutexLeavesThisProcessSound) {
  // The handle goes while its mutex is still owned. The owning thread's list of held mutexes still points at
  // it, so its memory must stay as it was: memory mapped afterwards must not be written through that list
  // when this thread takes further mutexes.
  HANDLE owned = CreateMutexA(nullptr, true, nullptr);
  ASSERT_EQ(WaitForSingleObject(owned, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(owned));
  std::vector<HANDLE> mappings;
  std::vector<unsigned char*> views;
  for (int i = 0; i < 8; ++i) {
    mappings.push_back(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, nullptr));
    views.push_back(
        static_cast<unsigned char*>(MapViewOfFile(mappings.back(), FILE_MAP_ALL_ACCESS, 0, 0, 0)));
  }
  Handle other(CreateMutexA(nullptr, false, "Vantorel.AfterClose"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(WaitForSingleObject(other.value, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(other.value));
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(std::count(views[i], views[i] + 64, 0), 64) << "mapping " << i << " was written";
    UnmapViewOfFile(views[i]);
    CloseHandle(mappings[i]);
  }
}

TEST(KernelObjects, MappingsAreZeroFilledSharedAndBounded) {
  Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, "Vantorel.Map"));
  ASSERT_NE(mapping.value, nullptr);
  auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::count(view, view + 1024, 0), 1024);
  std::memcpy(view, "from parent", 12);
  EXPECT_EQ(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 0, 20480), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 1000, 25), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 1, 0, 0), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping.value, FILE_MAP_ALL_ACCESS, 0, 1000, 24), view + 1000);

  Child child([](auto) {
    HANDLE opened = OpenFileMappingA(FILE_MAP_ALL_ACCESS, false, "Vantorel.Map");
    auto* mapped = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_ALL_ACCESS, 0, 0, 1024));
    if (mapped == nullptr || std::strcmp(mapped, "from parent") != 0) return 1;
    std::strcpy(mapped + 100, "from child");
    return 0;
  });
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(view + 100), "from child");

  // A view outlives its handle.
  Handle other(OpenFileMappingA(FILE_MAP_READ, false, "Vantorel.Map"));
  ASSERT_TRUE(CloseHandle(mapping.value));
  mapping.value = nullptr;
  view[200] = 42;
  auto* otherView = static_cast<unsigned char*>(MapViewOfFile(other.value, FILE_MAP_READ, 0, 0, 0));
  EXPECT_EQ(otherView[200], 42);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(UnmapViewOfFile(view + 1000));
  EXPECT_TRUE(UnmapViewOfFile(otherView));
  EXPECT_FALSE(UnmapViewOfFile(otherView));
  EXPECT_FALSE(UnmapViewOfFile(nullptr));
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "Vantorel.Empty"),
            nullptr);
}

TEST(KernelObjects, BadHandlesFailCleanly) {
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345)}) {
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(bad));
    EXPECT_FALSE(ResetEvent(bad));
    EXPECT_FALSE(PeekEvent(bad));
    EXPECT_FALSE(ReleaseMutex(bad));
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_FALSE(IsHeldByOthers(bad));
    EXPECT_EQ(MapViewOfFile(bad, FILE_MAP_READ, 0, 0, 0), nullptr);
  }
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, false, nullptr), nullptr);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, false, ""), nullptr);
}

}  // namespace
