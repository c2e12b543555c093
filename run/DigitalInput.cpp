#include "DigitalInput.h"

#include "Device.h"
#include "Vocabulary.h"

namespace Relio {

DigitalInput::DigitalInput(Dravo::ILogger* logger, IMsgSender* sender, std::string id)
    : BoardChild(logger, sender, std::move(id)) {
  Trace(__LINE__, "Relio::DigitalInput::DigitalInput");
}

DigitalInput::~DigitalInput() {
  Detach();
  Trace(__LINE__, "Relio::DigitalInput::~DigitalInput");
}

void DigitalInput::Bind() {
  if (m_pInput != nullptr) m_pInput->SetupDigitalInput(this);
}

void DigitalInput::Unbind() {
  if (m_pInput != nullptr) m_pInput->SetupDigitalInput(static_cast<Dravo::IDigitalInputHandler*>(nullptr));
}

bool DigitalInput::AttachTo(Device& board) {
  if (IsBound() || !m_channel || !Reserve(board, Vocabulary::kDigitalInput, *m_channel)) return false;
  m_pInput = board.GetInterface()->CreateDigitalInput(*m_channel);
  if (m_pInput == nullptr) {
    LeaveBoard();
    return false;
  }
  return true;
}

void DigitalInput::Detach() {
  if (m_pInput != nullptr) {
    Unbind();
    m_pInput->destroy();
    m_pInput = nullptr;
  }
  LeaveBoard();
}

void DigitalInput::DigitalInputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime) {
  SendEvent(Vocabulary::kDigitalInput, Vocabulary::DigitalAction(state));
}

}  // namespace Relio
