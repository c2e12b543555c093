#pragma once
// The event signals of a board and of its channel objects: one signal per event kind, each with at most
// one connected handler. Raised and rebound only on the board's worker.
#include <dravo/dravo.h>

#include <boost/signals2/signal.hpp>

namespace Dravo {

struct IoObservers {
  using StateSignal = boost::signals2::signal<void(DigitalState_t, sDateTime)>;
  using ValueSignal = boost::signals2::signal<void(unsigned, sDateTime)>;
  using WatchdogSignal = boost::signals2::signal<void(WatchdogState_t, sDateTime)>;

  StateSignal inputState;
  StateSignal outputState;
  WatchdogSignal watchdogState;
  StateSignal dustState;
  ValueSignal dustValue;
  StateSignal humidityState;
  ValueSignal humidityValue;
  StateSignal temperatureState;
  ValueSignal temperatureValue;
  StateSignal internalVoltageState;
  ValueSignal internalVoltageValue;
  StateSignal externalVoltageState;
  ValueSignal externalVoltageValue;
};

// Makes `handler` the one handler of `signal`, calling its member `slot`; a null handler leaves none.
template <typename Signal, typename Handler, typename Value>
void BindHandler(Signal& signal, Handler* handler, void (Handler::*slot)(Value, sDateTime)) {
  signal.disconnect_all_slots();
  if (handler != nullptr) {
    signal.connect([handler, slot](Value value, sDateTime time) { (handler->*slot)(value, time); });
  }
}

}  // namespace Dravo
