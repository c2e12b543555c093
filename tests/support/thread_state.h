#pragma once
// What the threads of a process are doing, read from the system's process table: a test that needs another
// thread (or a child process) to be inside a blocking call before it acts waits until that thread sleeps
// there, rather than for a while that may be too short on a busy machine.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace relio::test {

// The system's id of the calling thread.
pid_t CurrentThreadId();

// The threads of `process` (0: this process) whose name (the name the system shows, cut to 15 characters)
// starts with `prefix`.
std::vector<pid_t> ThreadsNamed(const std::string& prefix, pid_t process = 0);

// The scheduling state of thread or process `id`: 'R' running, 'S' asleep in a wait, 'D', 'Z', ...; '\0'
// once it is gone.
char ThreadState(std::uint32_t id);

// The number of the system call in which thread or process `id` sleeps; -1 while it runs, or once it is gone.
long SleepingInSyscall(std::uint32_t id);

// Where a thread is blocked; `running` also when it is between two calls.
enum class ThreadWait { running, poll, event, sleep, other };

// Where thread `thread` of `process` (0: this process) waits now: in a readiness wait on descriptors (poll),
// on a condition variable or event (a mutex is `other`), in a timed sleep, or elsewhere. `other` too when
// the thread is gone or cannot be looked at.
ThreadWait WaitOf(pid_t thread, pid_t process = 0);

// True once thread or process `id` sleeps in a wait (state 'S') or is gone; false when it still runs
// after `timeout`. Only the caller knows which wait it is in: the thread should be at the call it is to
// block in (see WaitPoint), with nothing else before that can sleep.
bool WaitUntilAsleep(std::uint32_t id, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Marks where a watched thread is about to block: the thread calls Reach() just before the blocking
// call, and another thread waits with WaitUntilBlocked() until it sleeps there.
class WaitPoint {
 public:
  // Called by the watched thread: notes its id.
  void Reach();
  // True once the watched thread reached the point and then slept (or ended); false after `timeout`.
  bool WaitUntilBlocked(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::uint32_t ThreadId() const { return id_.load(); }

 private:
  std::atomic<std::uint32_t> id_{0};
};

}  // namespace relio::test
