/*
 * Panel text and combo helpers, and a message pump that works on a queue set separately for each
 * thread.
 */
#include "vorn/DialogHelpers.h"

namespace {
thread_local IThreadMessageQueue* threadQueue = nullptr;
}

std::string GetControlText(const vorn::IPanel& panel, int controlId) {
  return panel.GetText(controlId);
}

void SetControlText(vorn::IPanel& panel, int controlId, const std::string& text) {
  panel.SetText(controlId, text);
}

std::string GetComboSelection(const vorn::IPanel& panel, int comboId) {
  const int selection = panel.ComboGetSel(comboId);
  // Gives empty when nothing is selected or the combo holds at most one item, so a selected lone
  // item still gives empty.
  if (selection < 0 || panel.ComboCount(comboId) <= 1) return {};
  return panel.ComboItemText(comboId, selection);
}

void SetThreadMessageQueue(IThreadMessageQueue* queue) {
  threadQueue = queue;
}

int PumpPendingMessages() {
  // Returns 1 when this thread has no queue or once the queue is drained, and 0 as soon as a quit
  // is seen.
  if (threadQueue == nullptr) return 1;
  for (;;) {
    switch (threadQueue->Peek()) {
      case IThreadMessageQueue::Pending::None:
        return 1;
      case IThreadMessageQueue::Pending::Quit:
        return 0;
      case IThreadMessageQueue::Pending::Other:
        threadQueue->ProcessOne();
        break;
    }
  }
}
