#pragma once
// A digital output of a board. The board's map holds it by a shared pointer, the client by a plain one;
// it is deleted when neither the map nor a delivery under way holds it any more.
#include <dravo/dravo.h>

#include <cstdint>
#include <memory>

#include "IoObservers.h"
#include "Observable.h"

namespace Dravo {

class DeviceImpl;
class Worker;

class DigitalOutputImpl : public IDigitalOutput,
                         public ILoggingService,
                         private Observable<IoObservers>,
                         public std::enable_shared_from_this<DigitalOutputImpl> {
 public:
  DigitalOutputImpl(DeviceImpl& board, uint8_t id);
  virtual ~DigitalOutputImpl();
  DigitalOutputImpl(const DigitalOutputImpl&) = delete;
  DigitalOutputImpl& operator=(const DigitalOutputImpl&) = delete;

  // IDestroyable: leaves the board's map.
  void destroy() override;
  // IDigitalOutput
  unsigned SetupDigitalOutput(IDigitalOutputHandler* handler) override;
  unsigned SetupDigitalOutput(IAsyncOperationHandler* completion, IDigitalOutputHandler* handler) override;
  // Sends the new state; the handler hears of it only when the board reports it.
  unsigned SetState(DigitalState_t state) override;
  unsigned SetState(IAsyncOperationHandler* completion, DigitalState_t state) override;
  // ILoggingService
  ILogger* GetLogger() override { return m_logger; }

  uint8_t id() const { return m_id; }
  // Raises the state signal: calls the bound handler, on the board's worker.
  void deliver(DigitalState_t state, sDateTime time) { observers().outputState(state, time); }

 private:
  Worker* const m_worker;
  DeviceImpl* const m_board;
  const uint8_t m_id;
  ILogger* const m_logger;
};

}  // namespace Dravo
