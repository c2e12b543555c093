#pragma once
// What the threads of a process are doing, read from the system's process table: so that a test can wait
// until a thread is blocked where the case needs it (in a socket wait, on an event, in a back-off) before it
// acts, instead of sleeping and hoping it got there.
#include <sys/types.h>

#include <string>
#include <vector>

namespace relio::test {

// Where a thread is blocked; `running` also when it is between two calls.
enum class ThreadWait { running, poll, event, sleep, other };

// The system's id of the calling thread.
pid_t CurrentThreadId();

// The threads of `process` (0: this process) whose name starts with `prefix`.
std::vector<pid_t> ThreadsNamed(const std::string& prefix, pid_t process = 0);

// Where thread `thread` of `process` (0: this process) waits now: in a readiness wait on descriptors (poll),
// on a condition variable or event (a mutex is `other`), in a timed sleep, or elsewhere. `other` too when
// the thread is gone or cannot be looked at.
ThreadWait WaitOf(pid_t thread, pid_t process = 0);

}  // namespace relio::test
