#include "thread_state.h"

#include <platform/process_info.h>

#include <filesystem>
#include <fstream>

#include "wait_until.h"

namespace relio::test {

std::vector<std::uint32_t> ThreadsNamed(const std::string& name) {
  std::vector<std::uint32_t> ids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    if (std::getline(comm, text) && text == name) {
      ids.push_back(static_cast<std::uint32_t>(std::stoul(task.path().filename().string())));
    }
  }
  return ids;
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
