#pragma once
// Polls a condition until it holds, so that a test waits for other threads or processes without hanging
// when they never get there. The one polling helper of every test.
#include <chrono>
#include <functional>
#include <thread>

namespace relio::test {

// True once `condition` holds; false when it still does not after `timeout` (checked once more then).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace relio::test
