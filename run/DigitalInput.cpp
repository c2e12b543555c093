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
  if (m_input != nullptr) m_input->SetupDigitalInput(this);
}

void DigitalInput::Unbind() {
  if (m_input != nullptr) m_input->SetupDigitalInput(static_cast<Dravo::IDigitalInputHandler*>(nullptr));
}

bool DigitalInput::AttachTo(Device& board) {
  if (IsBound() || !m_channel || !Reserve(board, Vocabulary::kDigitalInput, *m_channel)) return false;
  m_input.reset(board.GetInterface()->CreateDigitalInput(*m_channel));
  if (m_input == nullptr) {
    LeaveBoard();
    return false;
  }
  return true;
}

void DigitalInput::ReportKnownState() {
  if (!IsBound()) return;
  if (const auto state = GetBoard()->KnownState(Vocabulary::kDigitalInput, *m_channel))
    SendEvent(Vocabulary::kDigitalInput, Vocabulary::DigitalAction(*state));
}

void DigitalInput::Detach() {
  if (m_input != nullptr) {
    Unbind();
    m_input.reset();
    // No report of the input reaches the runner from now on: what it knew of the input stops being known.
    if (Device* board = GetBoard()) board->ForgetState(Vocabulary::kDigitalInput, *m_channel);
  }
  LeaveBoard();
}

void DigitalInput::DigitalInputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime) {
  // On the board's worker, only while this object is the channel's handler: bound, its board and channel
  // stay as they are until the handler is cleared, which waits for this call to end.
  if (Device* board = GetBoard()) board->NoteState(Vocabulary::kDigitalInput, *m_channel, state);
  SendEvent(Vocabulary::kDigitalInput, Vocabulary::DigitalAction(state));
}

}  // namespace Relio
