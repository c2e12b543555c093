#include "DigitalInputImpl.h"

#include "ChannelOperation.h"
#include "DeviceImpl.h"
#include "Log.h"
#include "SyncOperationHandlerImpl.h"

namespace Dravo {

DigitalInputImpl::DigitalInputImpl(DeviceImpl& board, uint8_t id)
    : m_worker(&board.worker()), m_board(&board), m_id(id), m_logger(board.GetLogger()) {}

DigitalInputImpl::~DigitalInputImpl() {
  DRAVO_LOG(*this, detail::LevelInfo, "Dravo::DigitalInputImpl::~DigitalInputImpl",
            "input [" << static_cast<unsigned>(m_id) << "] destroyed");
}

void DigitalInputImpl::destroy() { m_board->removeInput(this); }

unsigned DigitalInputImpl::SetupDigitalInput(IDigitalInputHandler* handler) {
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) { return SetupDigitalInput(c, handler); });
}

unsigned DigitalInputImpl::SetupDigitalInput(IAsyncOperationHandler* completion, IDigitalInputHandler* handler) {
  return QueueChannelOperation<DigitalInputImpl>(*m_worker, weak_from_this(), completion,
                                                 [handler](DigitalInputImpl& input) {
    BindHandler(input.observers().inputState, handler, &IDigitalInputHandler::DigitalInputStateChanged);
    input.m_board->send(protocol::Command(protocol::CommandSetupInput).u8(input.m_id));
  });
}

}  // namespace Dravo
