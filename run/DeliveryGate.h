#pragma once
// Lets deliveries into the console view through until the view is torn down: Close waits for a delivery
// under way and turns every later one away.
#include <mutex>

namespace Relio {

class DeliveryGate {
 public:
  // Runs `deliver` unless the gate is closed; false when it was turned away.
  template <class F>
  bool Pass(F&& deliver) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return false;
    deliver();
    return true;
  }
  // Returns once no delivery is under way; none passes afterwards.
  void Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
  }

 private:
  std::mutex m_lock;
  bool m_closed = false;
};

}  // namespace Relio
