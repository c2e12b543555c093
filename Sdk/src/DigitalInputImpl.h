#pragma once
// A digital input of a board.
#include <dravo/dravo.h>

#include <cstdint>

#include "DigitalChannel.h"

namespace Dravo {

class DigitalInputImpl : public IDigitalInput, public DigitalChannel<DigitalInputImpl> {
 public:
  DigitalInputImpl(DeviceImpl& board, uint8_t id) : DigitalChannel(board, id) {}
  virtual ~DigitalInputImpl();

  // IDestroyable: leaves the board's map.
  void destroy() override;
  // IDigitalInput
  unsigned SetupDigitalInput(IDigitalInputHandler* handler) override;
  unsigned SetupDigitalInput(IAsyncOperationHandler* completion, IDigitalInputHandler* handler) override;

  // Raises the state signal: calls the bound handler, on the board's worker.
  void deliver(DigitalState_t state, sDateTime time) { observers().inputState(state, time); }
};

}  // namespace Dravo
