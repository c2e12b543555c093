#pragma once
// Collects the lines the process logger passes on to the debugger output, so that tests can look for the
// exact texts a component logs.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace relio::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // How many captured lines contain `text`.
  int Count(const std::string& text) const;
  // Waits until a captured line contains `text`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace relio::test
