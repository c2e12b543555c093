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
  if (m_output != nullptr) m_output->SetupDigitalOutput(this);
}

void DigitalOutput::Unbind() {
  if (m_output != nullptr) m_output->SetupDigitalOutput(static_cast<Dravo::IDigitalOutputHandler*>(nullptr));
}

bool DigitalOutput::AttachTo(Device& board) {
  if (IsBound() || !m_channel || !Reserve(board, Vocabulary::kDigitalOutput, *m_channel)) return false;
  m_output.reset(board.GetInterface()->CreateDigitalOutput(*m_channel));
  if (m_output == nullptr) {
    LeaveBoard();
    return false;
  }
  return true;
}

void DigitalOutput::ReportStartState() {
  if (IsBound()) SendEvent(Vocabulary::kDigitalOutput, Vocabulary::kOff);
}

void DigitalOutput::Detach() {
  if (m_output != nullptr) {
    Unbind();
    m_output.reset();
  }
  LeaveBoard();
}

void DigitalOutput::SetState(int value) {
  if (m_output != nullptr) m_output->SetState(static_cast<Dravo::DigitalState_t>(value));
}

void DigitalOutput::DigitalOutputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime) {
  SendEvent(Vocabulary::kDigitalOutput, Vocabulary::DigitalAction(state));
}

}  // namespace Relio
