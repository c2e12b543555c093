#pragma once
// A digital output of a board.
#include <dravo/dravo.h>

#include <cstdint>

#include "DigitalChannel.h"

namespace Dravo {

class DigitalOutputImpl : public IDigitalOutput, public DigitalChannel<DigitalOutputImpl> {
 public:
  DigitalOutputImpl(DeviceImpl& board, uint8_t id) : DigitalChannel(board, id) {}
  virtual ~DigitalOutputImpl();

  // IDestroyable: leaves the board's map.
  void destroy() override;
  // IDigitalOutput
  unsigned SetupDigitalOutput(IDigitalOutputHandler* handler) override;
  unsigned SetupDigitalOutput(IAsyncOperationHandler* completion, IDigitalOutputHandler* handler) override;
  // Sends the new state; the handler hears of it only when the board reports it.
  unsigned SetState(DigitalState_t state) override;
  unsigned SetState(IAsyncOperationHandler* completion, DigitalState_t state) override;

  // Raises the state signal: calls the bound handler, on the board's worker.
  void deliver(DigitalState_t state, sDateTime time) { observers().outputState(state, time); }
};

}  // namespace Dravo
