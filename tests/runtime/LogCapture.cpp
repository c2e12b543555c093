/*
 * Collects each line sent to the debugger output while an object lives, after raising the process
 * logger's level to 3. Count, WaitFor and Lines all take the same mutex, because lines may arrive
 * from other threads.
 */
#include "LogCapture.h"

#include <algorithm>
#include <thread>

#include <platform/debug_output.h>

#include "runtime/Debug.h"

namespace relio::test {

LogCapture::LogCapture() {
  QivLog::GetProcessLogger()->SetLevel(3);
  platform::SetDebugOutputCapture([this](const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(line);
  });
}

// Clearing the capture keeps the callback from writing into a destroyed object.
LogCapture::~LogCapture() { platform::SetDebugOutputCapture(nullptr); }

int LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                        [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

bool LogCapture::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 5 ms and gives up once the steady clock passes the deadline.
  while (Count(text) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

}  // namespace relio::test
