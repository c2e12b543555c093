#pragma once
// Collects every debugger-output text this process writes while it lives, through the platform's capture
// hook (in-process: no socket, nothing lost).
#include <mutex>
#include <string>
#include <vector>

namespace relio::test {

class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::string> Texts() const;
  bool Contains(const std::string& part) const;
  int Count(const std::string& part) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
};

}  // namespace relio::test
