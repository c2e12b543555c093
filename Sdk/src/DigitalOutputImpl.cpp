#include "DigitalOutputImpl.h"

#include "ChannelOperation.h"
#include "DeviceImpl.h"
#include "Log.h"
#include "SyncOperationHandlerImpl.h"

namespace Dravo {

DigitalOutputImpl::DigitalOutputImpl(DeviceImpl& board, uint8_t id)
    : m_worker(&board.worker()), m_board(&board), m_id(id), m_logger(board.GetLogger()) {}

DigitalOutputImpl::~DigitalOutputImpl() {
  DRAVO_LOG(*this, detail::LevelInfo, "Dravo::DigitalOutputImpl::~DigitalOutputImpl",
            "output [" << static_cast<unsigned>(m_id) << "] destroyed");
}

void DigitalOutputImpl::destroy() { m_board->removeOutput(this); }

unsigned DigitalOutputImpl::SetupDigitalOutput(IDigitalOutputHandler* handler) {
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) { return SetupDigitalOutput(c, handler); });
}

unsigned DigitalOutputImpl::SetupDigitalOutput(IAsyncOperationHandler* completion, IDigitalOutputHandler* handler) {
  return QueueChannelOperation<DigitalOutputImpl>(*m_worker, weak_from_this(), completion,
                                                  [handler](DigitalOutputImpl& output) {
    BindHandler(output.observers().outputState, handler, &IDigitalOutputHandler::DigitalOutputStateChanged);
    output.m_board->send(protocol::Command(protocol::CommandSetupOutput).u8(output.m_id));
  });
}

unsigned DigitalOutputImpl::SetState(DigitalState_t state) {
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) { return SetState(c, state); });
}

unsigned DigitalOutputImpl::SetState(IAsyncOperationHandler* completion, DigitalState_t state) {
  const auto wireState = static_cast<uint8_t>(static_cast<unsigned>(state) & 0xFFu);
  return QueueChannelOperation<DigitalOutputImpl>(*m_worker, weak_from_this(), completion,
                                                  [wireState](DigitalOutputImpl& output) {
    output.m_board->send(protocol::Command(protocol::CommandSetOutputState).u8(output.m_id).u8(wireState));
  });
}

}  // namespace Dravo
