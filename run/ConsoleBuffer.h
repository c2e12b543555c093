#pragma once
// The runner's console: the text of every message received and sent, in a buffer with its own lock, so that
// any thread appends a line at once and nobody waits for the window thread. The buffer keeps at most
// `capacity` bytes: beyond that the oldest whole lines go (the log keeps every line), without moving the
// lines kept, so a full console costs an append no more than an empty one.
//
// While the console is shown, the window thread writes it to standard output ("\r\n" as "\n"): the mirror
// is the place in the text up to which it was taken for writing, so what waits for standard output is the
// text after that place and needs no copy of its own. A reader slower than the text drops the oldest lines
// like the text itself; whoever takes the text holds at most the piece it asked for.
#include <cstddef>
#include <cstdint>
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
  // Empties the text; what the mirror had not taken yet goes with it.
  void Clear();
  // Puts `text` in place of the whole text (within the console's capacity, as Insert keeps it); while
  // shown, the mirror starts again with the new text. The old text is freed outside the lock.
  void Replace(BoundedLines text);
  std::string Text() const;
  std::size_t Capacity() const { return m_capacity; }

  // Showing starts the mirror with the whole text; hiding stops it.
  void Show();
  void Hide();
  bool IsShown() const;
  // Up to `most` bytes of the text not yet taken for standard output (line ends as "\n"), which counts as
  // taken from then on.
  std::string TakeMirrorText(std::size_t most = SIZE_MAX);
  bool HasMirrorText() const;
  // Called (outside the lock) after text was appended while shown: wakes the window thread.
  void SetMirrorNotify(std::function<void()> notify);

 private:
  const std::size_t m_capacity;
  mutable std::mutex m_lock;
  BoundedLines m_text;
  bool m_shown = false;
  std::uint64_t m_mirrorAt = 0;  // the text's position up to which standard output took it
  std::function<void()> m_notify;
};

}  // namespace Relio
