/*
 * An input channel's destruction and its setup, which binds the handler and asks the board to
 * report that input.
 */
#include "DigitalInputImpl.h"

#include "Log.h"
#include "SyncOperationHandlerImpl.h"

namespace Dravo {

DigitalInputImpl::~DigitalInputImpl() {
  DRAVO_LOG(*this, detail::LevelInfo, "Dravo::DigitalInputImpl::~DigitalInputImpl",
            "input [" << static_cast<unsigned>(id()) << "] destroyed");
}

// Only drops the board's map entry; the object is deleted when its last shared pointer, possibly
// held by a delivery, goes, so nothing may touch it after this call.
void DigitalInputImpl::destroy() {
  board().removeInput(this);
}

unsigned DigitalInputImpl::SetupDigitalInput(IDigitalInputHandler* handler) {
  return RunSynchronously(GetLogger(),
                          [&](IAsyncOperationHandler* c) { return SetupDigitalInput(c, handler); });
}

unsigned DigitalInputImpl::SetupDigitalInput(IAsyncOperationHandler* completion,
                                             IDigitalInputHandler* handler) {
  return queue(completion, [handler](DigitalInputImpl& input) {
    BindHandler(input.observers().inputState, handler, &IDigitalInputHandler::DigitalInputStateChanged);
    input.board().send(protocol::Command(protocol::CommandSetupInput).u8(input.id()));
  });
}

}  // namespace Dravo
