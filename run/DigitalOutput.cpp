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

void DigitalOutput::ReportKnownState() {
  if (!IsBound()) return;
  if (const auto state = GetBoard()->KnownState(Vocabulary::kDigitalOutput, *m_channel))
    SendEvent(Vocabulary::kDigitalOutput, Vocabulary::DigitalAction(*state));
}

void DigitalOutput::Detach() {
  if (m_output != nullptr) {
    Unbind();
    m_output.reset();
  }
  LeaveBoard();
}

void DigitalOutput::SetState(int value) {
  if (m_output == nullptr) return;
  const auto state = static_cast<Dravo::DigitalState_t>(value);
  // Written to the board, the output is switched: that is its state until the board reports another.
  if (m_output->SetState(state) == Dravo::ResultSuccess)
    GetBoard()->NoteState(Vocabulary::kDigitalOutput, *m_channel, state);
}

void DigitalOutput::DigitalOutputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime) {
  // On the board's worker, only while this object is the channel's handler: bound, its board and channel
  // stay as they are until the handler is cleared, which waits for this call to end.
  if (Device* board = GetBoard()) board->NoteState(Vocabulary::kDigitalOutput, *m_channel, state);
  SendEvent(Vocabulary::kDigitalOutput, Vocabulary::DigitalAction(state));
}

}  // namespace Relio
