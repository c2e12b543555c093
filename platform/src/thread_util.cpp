#include <platform/thread_util.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The kernel keeps 15 bytes of a thread name plus its terminating NUL.
constexpr std::size_t kMaxSystemThreadName = 15;

thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Raising a priority needs privileges this process may lack; such a refusal is not an error here.
bool ApplyNice(unsigned int tid, int nice) {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
  return errno == EPERM || errno == EACCES;
}

}  // namespace

void SetCurrentThreadName(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, kMaxSystemThreadName).c_str());
}

std::string GetCurrentThreadName() {
  char name[kMaxSystemThreadName + 1] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

bool IsValidThreadPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

int NiceForThreadPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -15;
    default: return 0;
  }
}

bool SetCurrentThreadPriority(int priority) {
  if (!IsValidThreadPriority(priority)) {
    errno = EINVAL;
    return false;
  }
  t_priority = priority;
  ApplyNice(static_cast<unsigned int>(::syscall(SYS_gettid)), NiceForThreadPriority(priority));
  return true;
}

int GetCurrentThreadPriority() { return t_priority; }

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
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return NORMAL_PRIORITY_CLASS;
  if (nice <= -10) return HIGH_PRIORITY_CLASS;
  if (nice < 0) return ABOVE_NORMAL_PRIORITY_CLASS;
  if (nice == 0) return NORMAL_PRIORITY_CLASS;
  if (nice < 10) return BELOW_NORMAL_PRIORITY_CLASS;
  return IDLE_PRIORITY_CLASS;
}

}  // namespace platform
