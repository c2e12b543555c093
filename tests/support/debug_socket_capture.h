#pragma once
// Listens where the debugger-output viewer listens (the abstract socket of this test process) and
// collects the texts sent there, one per datagram: also those of a loaded module, whose own copy of the
// platform layer the in-process hook of DebugOutputCapture does not see.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace relio::test {

class DebugSocketCapture {
 public:
  DebugSocketCapture();
  ~DebugSocketCapture();
  DebugSocketCapture(const DebugSocketCapture&) = delete;
  DebugSocketCapture& operator=(const DebugSocketCapture&) = delete;

  // Every text received so far, after waiting up to `timeout` until there are at least `count`.
  std::vector<std::string> WaitForLines(std::size_t count,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The texts received so far, without waiting for more; they are then forgotten.
  std::vector<std::string> Take();

 private:
  bool ReceiveOne(int timeoutMs);

  int socket_ = -1;
  std::vector<std::string> lines_;
};

}  // namespace relio::test
