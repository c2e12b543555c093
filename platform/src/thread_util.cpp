/*
 * Names threads, maps the thread priority constants to nice values through one table, and reports
 * the process's priority class. SetCurrentThreadPriority records the priority per thread and
 * applies its nice value to the current thread's id. ApplyThreadPriority applies one to any thread
 * id without recording it. A refused change (EPERM, EACCES) counts as success.
 */
#include <platform/thread_util.h>

#include <platform/process_info.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace platform {
namespace {

// The kernel keeps 15 bytes of a thread name plus its terminating NUL.
constexpr std::size_t kMaxSystemThreadName = 15;

// Returned by GetCurrentThreadPriority; it holds the last valid priority set on this thread, even
// when its nice value was not applied.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Raising a priority needs privileges this process may lack; such a refusal is not an error here.
bool ApplyNice(unsigned int tid, int nice) {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
  // Any other failure, such as ESRCH for an unknown id, gives false.
  return errno == EPERM || errno == EACCES;
}

// The valid thread priorities and the nice value each one maps to.
struct PriorityNice {
  int priority;
  int nice;
};

constexpr PriorityNice kPriorityNice[] = {
    {THREAD_PRIORITY_IDLE, 19},           {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5},    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5},   {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -15},
};

const PriorityNice* FindPriority(int priority) {
  const auto found =
      std::find_if(std::begin(kPriorityNice), std::end(kPriorityNice),
                   [priority](const PriorityNice& entry) { return entry.priority == priority; });
  return found == std::end(kPriorityNice) ? nullptr : found;
}

}  // namespace

void SetCurrentThreadName(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, kMaxSystemThreadName).c_str());
}

std::string GetCurrentThreadName() {
  char name[kMaxSystemThreadName + 1] = {};
  // On failure an empty string is returned, not the zero-filled buffer.
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

bool IsValidThreadPriority(int priority) {
  return FindPriority(priority) != nullptr;
}

int NiceForThreadPriority(int priority) {
  const PriorityNice* found = FindPriority(priority);
  // An unknown priority maps to nice 0.
  return found == nullptr ? 0 : found->nice;
}

bool SetCurrentThreadPriority(int priority) {
  if (!IsValidThreadPriority(priority)) {
    errno = EINVAL;
    return false;
  }
  t_priority = priority;
  // The priority stays recorded whatever ApplyNice returns.
  ApplyNice(GetCurrentThreadId(), NiceForThreadPriority(priority));
  return true;
}

int GetCurrentThreadPriority() {
  return t_priority;
}

bool ApplyThreadPriority(unsigned int tid, int priority) {
  if (!IsValidThreadPriority(priority)) {
    errno = EINVAL;
    return false;
  }
  return ApplyNice(tid, NiceForThreadPriority(priority));
}

unsigned int GetProcessPriorityClass() {
  const int policy = ::sched_getscheduler(0);
  if (policy == SCHED_FIFO || policy == SCHED_RR) return REALTIME_PRIORITY_CLASS;
  // getpriority may return -1 as a valid nice value, so errno is cleared first; only -1 with errno
  // set means failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return NORMAL_PRIORITY_CLASS;
  // Nice -10 or lower gives HIGH, -9 to -1 ABOVE_NORMAL, 0 NORMAL, 1 to 9 BELOW_NORMAL, and 10 or
  // more IDLE; for example, nice 5 gives BELOW_NORMAL.
  if (nice <= -10) return HIGH_PRIORITY_CLASS;
  if (nice < 0) return ABOVE_NORMAL_PRIORITY_CLASS;
  if (nice == 0) return NORMAL_PRIORITY_CLASS;
  if (nice < 10) return BELOW_NORMAL_PRIORITY_CLASS;
  return IDLE_PRIORITY_CLASS;
}

}  // namespace platform
