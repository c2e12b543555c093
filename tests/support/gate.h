#pragma once
// Holds a thread (a worker inside a handler, a receiver inside a callback) until the test opens the gate,
// and lets the test wait until the thread is held there.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace relio::test {

class Gate {
 public:
  // Called by the held thread: marks it as arrived, then waits until the gate opens. Once open, the gate
  // lets every later caller through.
  void Hold();
  bool WaitUntilHeld(std::chrono::milliseconds patience = std::chrono::seconds(30));
  void Open();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_open = false;
};

}  // namespace relio::test
