#pragma once
// A digital input of a board. The board's map holds it by a shared pointer, the client by a plain one;
// it is deleted when neither the map nor a delivery under way holds it any more.
#include <dravo/dravo.h>

#include <cstdint>
#include <memory>

#include "IoObservers.h"
#include "Observable.h"

namespace Dravo {

class DeviceImpl;
class Worker;

class DigitalInputImpl : public IDigitalInput,
                         public ILoggingService,
                         private Observable<IoObservers>,
                         public std::enable_shared_from_this<DigitalInputImpl> {
 public:
  DigitalInputImpl(DeviceImpl& board, uint8_t id);
  virtual ~DigitalInputImpl();
  DigitalInputImpl(const DigitalInputImpl&) = delete;
  DigitalInputImpl& operator=(const DigitalInputImpl&) = delete;

  // IDestroyable: leaves the board's map.
  void destroy() override;
  // IDigitalInput
  unsigned SetupDigitalInput(IDigitalInputHandler* handler) override;
  unsigned SetupDigitalInput(IAsyncOperationHandler* completion, IDigitalInputHandler* handler) override;
  // ILoggingService
  ILogger* GetLogger() override { return m_logger; }

  uint8_t id() const { return m_id; }
  // Raises the state signal: calls the bound handler, on the board's worker.
  void deliver(DigitalState_t state, sDateTime time) { observers().inputState(state, time); }

 private:
  Worker* const m_worker;
  DeviceImpl* const m_board;
  const uint8_t m_id;
  ILogger* const m_logger;
};

}  // namespace Dravo
