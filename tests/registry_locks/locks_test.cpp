#include "runtime/AutoLock.h"
#include "runtime/CriticalSection.h"
#include "runtime/HandleGuard.h"
#include "runtime/Mutex.h"
#include "runtime/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// Another thread that takes a lock as soon as it can, then releases it at once.
class Contender {
 public:
  explicit Contender(qivmisc::SyncObject& lock)
      : thread_([this, &lock] {
          trying_.Reach();
          lock.Lock();
          got_ = true;
          lock.Unlock();
        }) {}
  ~Contender() { thread_.join(); }

  // Whether it is kept waiting: it sleeps inside Lock (which sleeps nowhere but in its wait) and has not
  // got the lock.
  bool KeptWaiting() const { return trying_.WaitUntilBlocked() && !got_.load(); }
  bool Got() const { return got_.load(); }
  // Whether it gets the lock in the end.
  bool GetsIt() const {
    return relio::test::WaitUntil([this] { return got_.load(); });
  }

 private:
  relio::test::WaitPoint trying_;
  std::atomic<bool> got_{false};
  std::thread thread_;
};

struct LockKind {
  const char* name;
  std::function<std::unique_ptr<qivmisc::SyncObject>()> make;
};

const LockKind kLockKinds[] = {
    {"CriticalSection", [] { return std::make_unique<qivmisc::CriticalSection>(); }},
    {"Mutex", [] { return std::make_unique<qivmisc::Mutex>(); }},
    {"RecursiveMutex", [] { return std::make_unique<qivmisc::RecursiveMutex>(); }},
};

TEST(Locks, OwnerLocksThreeTimesAndNeedsThreeUnlocks) {
  for (const LockKind& kind : kLockKinds) {
    auto lock = kind.make();
    EXPECT_EQ(lock->Lock(), 0u) << kind.name;
    EXPECT_EQ(lock->Lock(), 0u) << kind.name;
    EXPECT_EQ(lock->Lock(), 0u) << kind.name;
    // After each unlock but the last, a thread that tries anew is kept waiting, and so is the first one.
    Contender first(*lock);
    EXPECT_TRUE(first.KeptWaiting()) << kind.name;
    EXPECT_TRUE(lock->Unlock()) << kind.name;
    Contender second(*lock);
    EXPECT_TRUE(second.KeptWaiting()) << kind.name;
    EXPECT_FALSE(first.Got()) << kind.name;
    EXPECT_TRUE(lock->Unlock()) << kind.name;
    Contender third(*lock);
    EXPECT_TRUE(third.KeptWaiting()) << kind.name;
    EXPECT_FALSE(first.Got() || second.Got()) << kind.name;
    EXPECT_TRUE(lock->Unlock()) << kind.name;
    EXPECT_TRUE(first.GetsIt() && second.GetsIt() && third.GetsIt()) << kind.name;
  }
}

TEST(Locks, LocksExcludeEachOtherUnderContention) {
  for (const LockKind& kind : kLockKinds) {
    auto lock = kind.make();
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          AutoLock guard(*lock);
          AutoLock nested(lock.get());
          ++counter;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 20000) << kind.name;
  }
}

TEST(Locks, OnlyTheOwnerReleasesALock) {
  for (const LockKind& kind : kLockKinds) {
    auto lock = kind.make();
    errno = 0;
    EXPECT_FALSE(lock->Unlock()) << kind.name;  // never locked
    EXPECT_EQ(errno, EPERM) << kind.name;
    lock->Lock();
    bool released = true;
    int error = 0;
    std::thread([&] {
      errno = 0;
      released = lock->Unlock();
      error = errno;
    }).join();
    EXPECT_FALSE(released) << kind.name;
    EXPECT_EQ(error, EPERM) << kind.name;
    Contender other(*lock);
    EXPECT_TRUE(other.KeptWaiting()) << kind.name;  // still held by this thread
    EXPECT_TRUE(lock->Unlock()) << kind.name;
    EXPECT_TRUE(other.GetsIt()) << kind.name;
  }
}

// A thread that ends while holding a lock leaves it held: the later threads, which the system may give the
// ended thread's id, neither re-enter it nor release it. Taking it is tried without waiting for good.
TEST(Locks, ALockLeftByAThreadThatEndedStaysHeld) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<qivmisc::SyncObject>()> make;
    // Tries to take the lock within a short wait; null where the lock has no such call.
    std::function<bool(qivmisc::SyncObject&)> tryTake;
  };
  const Case cases[] = {
      {"CriticalSection", [] { return std::make_unique<qivmisc::CriticalSection>(); }, nullptr},
      {"Mutex", [] { return std::make_unique<qivmisc::Mutex>(); },
       [](qivmisc::SyncObject& lock) {
         return static_cast<qivmisc::Mutex&>(lock).TryLock(1) == platform::WAIT_OBJECT_0;
       }},
      {"RecursiveMutex", [] { return std::make_unique<qivmisc::RecursiveMutex>(); },
       [](qivmisc::SyncObject& lock) { return static_cast<qivmisc::RecursiveMutex&>(lock).TimedLock(1ms); }},
  };
  for (const Case& c : cases) {
    auto lock = c.make();
    std::thread([&] { lock->Lock(); }).join();
    // Each later thread ends before the next starts, so the system is free to hand the ended id on.
    for (int i = 0; i < 20; ++i) {
      bool took = false;
      bool released = true;
      std::thread([&] {
        took = c.tryTake && c.tryTake(*lock);
        released = lock->Unlock();
      }).join();
      EXPECT_FALSE(took) << c.name << " thread " << i;
      EXPECT_FALSE(released) << c.name << " thread " << i;
    }
  }
}

TEST(Locks, MutexTryLockWaitsOnlyAsLongAsAsked) {
  qivmisc::Mutex mutex;
  EXPECT_EQ(mutex.TryLock(0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(mutex.TryLock(0), platform::WAIT_OBJECT_0);  // recursive for the owner
  std::uint32_t elsewhere = 0;
  std::uint32_t timed = 0;
  std::thread([&] {
    elsewhere = mutex.TryLock(0);
    timed = mutex.TryLock(20);
  }).join();
  EXPECT_EQ(elsewhere, platform::WAIT_TIMEOUT);
  EXPECT_EQ(timed, platform::WAIT_TIMEOUT);
  mutex.UnlockMutex();
  mutex.UnlockMutex();
  std::thread([&] {
    elsewhere = mutex.TryLock(0);
    mutex.UnlockMutex();
  }).join();
  EXPECT_EQ(elsewhere, platform::WAIT_OBJECT_0);
}

TEST(Locks, TimedLockGivesUpAtItsLimitAndCountsForTheOwner) {
  qivmisc::RecursiveMutex mutex(50ms);
  EXPECT_EQ(qivmisc::RecursiveMutex::kDefaultTimedLockLimit, 60s);
  EXPECT_TRUE(mutex.TimedLock());
  EXPECT_TRUE(mutex.TimedLock());  // the owner counts up at once
  bool got = true;
  std::chrono::steady_clock::duration waited{};
  std::thread([&] {
    const auto start = std::chrono::steady_clock::now();
    got = mutex.TimedLock();
    waited = std::chrono::steady_clock::now() - start;
  }).join();
  EXPECT_FALSE(got);
  EXPECT_GE(waited, 50ms);
  EXPECT_TRUE(mutex.Unlock());  // one of two locks is still held
  std::thread([&] { got = mutex.TimedLock(); }).join();
  EXPECT_FALSE(got);
  EXPECT_TRUE(mutex.Unlock());
  std::thread([&] {
    got = mutex.TimedLock();
    mutex.Unlock();
  }).join();
  EXPECT_TRUE(got);
}

// Counts the calls the guard makes.
class CountingLock : public qivmisc::SyncObject {
 public:
  std::uint32_t Lock() override {
    ++locks;
    return 0;
  }
  bool Unlock() override {
    ++unlocks;
    return true;
  }
  int locks = 0;
  int unlocks = 0;
};

TEST(Locks, AutoLockUnlocksOnlyWhatItHolds) {
  struct Case {
    const char* name;
    std::function<void(AutoLock&)> use;
    int locks;
    int unlocks;
  };
  const Case cases[] = {
      {"scope only", [](AutoLock&) {}, 1, 1},
      {"unlock early", [](AutoLock& guard) { guard.Unlock(); }, 1, 1},
      {"unlock then lock",
       [](AutoLock& guard) {
         guard.Unlock();
         guard.Lock();
       },
       2, 2},
      {"lock while held", [](AutoLock& guard) { guard.Lock(); }, 2, 1},
      // The second Unlock would release a hold that is not the guard's.
      {"unlock twice",
       [](AutoLock& guard) {
         guard.Unlock();
         guard.Unlock();
       },
       1, 1},
  };
  for (const Case& c : cases) {
    CountingLock lock;
    {
      AutoLock guard(lock);
      EXPECT_TRUE(guard.IsHeld()) << c.name;
      c.use(guard);
    }
    EXPECT_EQ(lock.locks, c.locks) << c.name;
    EXPECT_EQ(lock.unlocks, c.unlocks) << c.name;
  }
  AutoLock nothing(static_cast<qivmisc::SyncObject*>(nullptr));
  EXPECT_FALSE(nothing.IsHeld());
  qivmisc::SyncObject base;
  EXPECT_EQ(base.Lock(), 0u);
  EXPECT_TRUE(base.Unlock());
}

}  // namespace

namespace {

TEST(HandleGuardTest, HoldsClosesAndAttaches) {
  using platform::INVALID_HANDLE_VALUE;
  struct Case {
    const char* name;
    platform::HANDLE handle;
  };
  for (const Case& c : {Case{"null", nullptr}, Case{"invalid", INVALID_HANDLE_VALUE}}) {
    HandleGuard guard;
    EXPECT_FALSE(guard.IsValid()) << c.name;
    EXPECT_FALSE(guard.Attach(c.handle)) << c.name;
    EXPECT_EQ(guard.Get(), c.handle) << c.name;
    EXPECT_EQ(guard.Close(), 0) << c.name;
  }

  const auto exists = [](const char* name) {
    platform::HANDLE opened = platform::OpenEventA(platform::SYNCHRONIZE, false, name);
    if (opened != nullptr) platform::CloseHandle(opened);
    return opened != nullptr;
  };
  {
    HandleGuard guard(platform::CreateEventA(nullptr, false, false, "Guarded.First"));
    ASSERT_TRUE(guard.IsValid());
    // Attaching a second handle leaves the first one open: its owner closes it.
    const platform::HANDLE first = guard.Get();
    EXPECT_TRUE(guard.Attach(platform::CreateEventA(nullptr, false, false, "Guarded.Second")));
    EXPECT_TRUE(exists("Guarded.First"));
    EXPECT_TRUE(platform::CloseHandle(first));
    EXPECT_FALSE(exists("Guarded.First"));
    EXPECT_EQ(guard.Close(), 1);
    EXPECT_EQ(guard.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(exists("Guarded.Second"));
    EXPECT_EQ(guard.Close(), 0);
    guard.Attach(platform::CreateEventA(nullptr, false, false, "Guarded.Third"));
  }
  EXPECT_FALSE(exists("Guarded.Third"));  // the destructor closed it
}

}  // namespace
