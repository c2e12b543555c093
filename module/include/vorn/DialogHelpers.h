#pragma once
// Helpers for setup panels (the host's panels, reached through vorn::IPanel) and for the window
// messages of the calling thread.
#include <string>

#include "vorn/IPanel.h"

std::string GetControlText(const vorn::IPanel& panel, int controlId);
void SetControlText(vorn::IPanel& panel, int controlId, const std::string& text);

// The selected item's text of a combo box when an item is selected and the box holds more than one item;
// otherwise an empty text.
std::string GetComboSelection(const vorn::IPanel& panel, int comboId);

// The window messages waiting for one thread, as the host that shows its panels delivers them.
class IThreadMessageQueue {
 public:
  enum class Pending { None, Quit, Other };
  // What the first waiting message is, without removing it.
  virtual Pending Peek() const = 0;
  // Removes the first waiting message and handles it.
  virtual void ProcessOne() = 0;

 protected:
  ~IThreadMessageQueue() = default;
};

// Makes `queue` (null: none) the calling thread's message queue.
void SetThreadMessageQueue(IThreadMessageQueue* queue);

// Handles the calling thread's waiting messages: 0 as soon as a quit message is waiting (left in the
// queue), 1 once the queue is empty. A thread without a queue has nothing waiting.
int PumpPendingMessages();
