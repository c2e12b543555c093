#include "thread_state.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <platform/process_info.h>

#include "wait_until.h"

namespace relio::test {
namespace {

std::string TaskFolder(pid_t process) {
  return "/proc/" + (process == 0 ? std::string("self") : std::to_string(process)) + "/task";
}

bool IsPoll(long call) {
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

bool IsSleep(long call) {
#ifdef SYS_nanosleep
  if (call == SYS_nanosleep) return true;
#endif
  return call == SYS_clock_nanosleep;
}

}  // namespace

pid_t CurrentThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::vector<pid_t> ThreadsNamed(const std::string& prefix, pid_t process) {
  std::vector<pid_t> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(TaskFolder(process), error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) {
      threads.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
    }
  }
  return threads;
}

ThreadWait WaitOf(pid_t thread, pid_t process) {
  // "running", or the number of the system call the thread is blocked in and its arguments in hex.
  std::ifstream file(TaskFolder(process) + "/" + std::to_string(thread) + "/syscall");
  std::string first;
  if (!(file >> first)) return ThreadWait::other;
  if (first == "running") return ThreadWait::running;
  const long call = std::stol(first);
  if (IsPoll(call)) return ThreadWait::poll;
  if (IsSleep(call)) return ThreadWait::sleep;
  if (call == SYS_futex) {
    std::string address;
    std::string operation;
    file >> address >> operation;
    // Condition variables wait with FUTEX_WAIT_BITSET; a contended mutex waits with FUTEX_WAIT.
    const long code = std::stol(operation, nullptr, 16) & FUTEX_CMD_MASK;
    if (code == FUTEX_WAIT_BITSET) return ThreadWait::event;
  }
  return ThreadWait::other;
}

char ThreadState(std::uint32_t id) {
  // /proc/<id> also names a thread of any process, though only processes are listed there.
  std::ifstream file("/proc/" + std::to_string(id) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return '\0';
  // "<id> (<name>) <state> ...": the name may hold blanks and parentheses, so look after the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '\0';
  return text[close + 2];
}

long SleepingInSyscall(std::uint32_t id) {
  // "<number> <arguments...>" for a sleeping thread, "running" otherwise.
  std::ifstream file("/proc/" + std::to_string(id) + "/syscall");
  long number = -1;
  if (!(file >> number)) return -1;
  return number;
}

bool WaitUntilAsleep(std::uint32_t id, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [id] {
        const char state = ThreadState(id);
        return state == 'S' || state == '\0' || state == 'Z' || state == 'X';
      },
      timeout);
}

void WaitPoint::Reach() {
  id_.store(platform::GetCurrentThreadId());
}

bool WaitPoint::WaitUntilBlocked(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!WaitUntil([this] { return id_.load() != 0; }, timeout)) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return WaitUntilAsleep(id_.load(), left.count() > 0 ? left : std::chrono::milliseconds(0));
}

}  // namespace relio::test
