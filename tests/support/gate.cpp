/*
 * A mutex and one condition variable guard two flags that only ever go from false to true, so each
 * wait's predicate stays met once it is set.
 */
#include "gate.h"

namespace relio::test {

void Gate::Hold() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_held = true;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_open; });
}

bool Gate::WaitUntilHeld(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, patience, [&] { return m_held; });
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  m_changed.notify_all();
}

}  // namespace relio::test
