#include "DigitalOutput.h"

#include "Device.h"
#include "Vocabulary.h"

namespace Relio {

DigitalOutput::DigitalOutput(Dravo::ILogger* logger, IMsgSender* sender, std::string id)
    : BoardChild(logger, sender, std::move(id)) {
  Trace(__LINE__, "Relio::DigitalOutput::DigitalOutput");
}

DigitalOutput::~DigitalOutput() {
  Detach();
  Trace(__LINE__, "Relio::DigitalOutput::~DigitalOutput");
}

void DigitalOutput::Bind() {
  if (m_pOutput != nullptr) m_pOutput->SetupDigitalOutput(this);
}

void DigitalOutput::Unbind() {
  if (m_pOutput != nullptr)
    m_pOutput->SetupDigitalOutput(static_cast<Dravo::IDigitalOutputHandler*>(nullptr));
}

bool DigitalOutput::AttachTo(Device& board) {
  if (IsBound() || !m_channel || !Reserve(board, Vocabulary::kDigitalOutput, *m_channel)) return false;
  m_pOutput = board.GetInterface()->CreateDigitalOutput(*m_channel);
  if (m_pOutput == nullptr) {
    LeaveBoard();
    return false;
  }
  return true;
}

void DigitalOutput::Detach() {
  if (m_pOutput != nullptr) {
    Unbind();
    m_pOutput->destroy();
    m_pOutput = nullptr;
  }
  LeaveBoard();
}

void DigitalOutput::SetState(int value) {
  if (m_pOutput != nullptr) m_pOutput->SetState(static_cast<Dravo::DigitalState_t>(value));
}

void DigitalOutput::DigitalOutputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime) {
  SendEvent(Vocabulary::kDigitalOutput, Vocabulary::DigitalAction(state));
}

}  // namespace Relio
