#pragma once
// Text kept as a queue of lines within a byte capacity: appending past the capacity drops the oldest whole
// lines (a line longer than the capacity goes too), and the lines kept are never moved, so an append costs
// the same whether the text is empty or full. Not locked: the owner guards it.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace Relio {

class BoundedLines {
 public:
  explicit BoundedLines(std::size_t capacity) : m_capacity(capacity) {}

  // Appends `text`; its first piece continues the last line when that has no end ('\n') yet.
  void Append(std::string_view text);
  void Clear();
  // The whole text.
  std::string Text() const;
  // The whole text, which is emptied.
  std::string Take();
  std::size_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }

 private:
  const std::size_t m_capacity;
  std::deque<std::string> m_lines;  // each ends with '\n' but possibly the last
  std::size_t m_size = 0;
};

}  // namespace Relio
