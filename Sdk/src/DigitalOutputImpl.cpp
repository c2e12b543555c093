/*
 * Implements a board's digital output. Each operation has a synchronous form that waits on its
 * asynchronous form through RunSynchronously. The asynchronous form hands work to queue, and that
 * work receives the output object, binds a handler or sends a command, and leaves completion to
 * the queuing code. The destructor logs the channel id, and destroy leaves removal to the board.
 */
#include "DigitalOutputImpl.h"

#include "Log.h"
#include "SyncOperationHandlerImpl.h"

namespace Dravo {

DigitalOutputImpl::~DigitalOutputImpl() {
  DRAVO_LOG(*this, detail::LevelInfo, "Dravo::DigitalOutputImpl::~DigitalOutputImpl",
            "output [" << static_cast<unsigned>(id()) << "] destroyed");
}

void DigitalOutputImpl::destroy() {
  board().removeOutput(this);
}

unsigned DigitalOutputImpl::SetupDigitalOutput(IDigitalOutputHandler* handler) {
  return RunSynchronously(GetLogger(),
                          [&](IAsyncOperationHandler* c) { return SetupDigitalOutput(c, handler); });
}

unsigned DigitalOutputImpl::SetupDigitalOutput(IAsyncOperationHandler* completion,
                                               IDigitalOutputHandler* handler) {
  // Binding and sending are done inside the queued work rather than on the caller's thread, so the
  // handler is rebound where IoObservers requires, on the board's worker.
  return queue(completion, [handler](DigitalOutputImpl& output) {
    BindHandler(output.observers().outputState, handler, &IDigitalOutputHandler::DigitalOutputStateChanged);
    output.board().send(protocol::Command(protocol::CommandSetupOutput).u8(output.id()));
  });
}

unsigned DigitalOutputImpl::SetState(DigitalState_t state) {
  return RunSynchronously(GetLogger(), [&](IAsyncOperationHandler* c) { return SetState(c, state); });
}

unsigned DigitalOutputImpl::SetState(IAsyncOperationHandler* completion, DigitalState_t state) {
  // Only the low byte of the state goes on the wire: a state of 0x101 is sent as 0x01.
  const auto wireState = static_cast<uint8_t>(static_cast<unsigned>(state) & 0xFFu);
  // wireState is captured by value, so the queued work does not depend on the caller's frame after
  // SetState returns.
  return queue(completion, [wireState](DigitalOutputImpl& output) {
    output.board().send(protocol::Command(protocol::CommandSetOutputState).u8(output.id()).u8(wireState));
  });
}

}  // namespace Dravo
