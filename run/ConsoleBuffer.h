#pragma once
// The runner's console: the text of every message received and sent, in a buffer with its own lock, so that
// any thread appends a line at once and nobody waits for the window thread. The buffer keeps at most
// `capacity` bytes: beyond that the oldest whole lines go (the log keeps every line), without moving the
// lines kept, so a full console costs an append no more than an empty one.
//
// While the console is shown, what is appended also waits in a bounded mirror queue for the window thread,
// which writes it to standard output; "\r\n" is written as "\n".
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "BoundedLines.h"

namespace Relio {

class ConsoleBuffer {
 public:
  static constexpr std::size_t kDefaultCapacity = 4u << 20;

  explicit ConsoleBuffer(std::size_t capacity = kDefaultCapacity);

  // Appends `text` (lines ending in "\r\n") as the edit control's replacement of the selection at the end.
  void Insert(std::string_view text);
  void Clear();
  std::string Text() const;

  // Showing starts the mirror with the whole text; hiding stops it and drops what was waiting.
  void Show();
  void Hide();
  bool IsShown() const;
  // Text waiting for standard output (line ends as "\n"), taken out of the queue.
  std::string TakeMirrorText();
  bool HasMirrorText() const;
  // Called (outside the lock) after text was queued for the mirror: wakes the window thread.
  void SetMirrorNotify(std::function<void()> notify);

 private:
  void QueueMirrorLocked(std::string_view text);

  mutable std::mutex m_lock;
  BoundedLines m_text;
  bool m_shown = false;
  BoundedLines m_mirror;
  std::function<void()> m_notify;
};

}  // namespace Relio
