#pragma once
// Gives a class a holder of observers (signals) that only the class itself reaches.
namespace Dravo {

template <typename Observers>
class Observable {
 protected:
  Observable() = default;
  ~Observable() = default;
  Observers& observers() { return m_observers; }

 private:
  Observers m_observers;
};

}  // namespace Dravo
