#pragma once
// Text kept within a byte capacity, as the newest whole lines: appending past the capacity drops the oldest
// lines (a line longer than the capacity goes too), exactly as trimming one text from the front up to a line
// end would. The bytes live in one ring of the capacity, reserved at the first append and filled as text
// comes, so the text costs its own size and nothing per line, and an append costs the same whether the text
// is empty or full. Not locked: the owner guards it.
//
// Every byte ever appended has a position that counts from the first append on and never goes back: a
// reader that follows the text (the console's mirror) keeps the position it has reached and reads on from
// there, and finds out from Begin() what was dropped meanwhile.
#include <cstddef>
#include <cstdint>
#include <memory>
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
  std::size_t Size() const { return static_cast<std::size_t>(m_end - m_begin); }
  bool Empty() const { return m_end == m_begin; }
  std::size_t Capacity() const { return m_capacity; }

  // Positions of the first byte kept and of the end of the text.
  std::uint64_t Begin() const { return m_begin; }
  std::uint64_t End() const { return m_end; }
  // Appends to `out` the text from position `from` (Begin() when that is earlier) on, up to `most` bytes;
  // returns the position after the last byte copied.
  std::uint64_t CopyFrom(std::uint64_t from, std::size_t most, std::string& out) const;

  void Swap(BoundedLines& other) noexcept;

 private:
  // The position of the first '\n' at or after `from` (which is within the text), or End() without one.
  std::uint64_t FindLineEnd(std::uint64_t from) const;
  // Writes `text`, which fits, at the end.
  void Put(std::string_view text);

  std::size_t m_capacity;
  std::unique_ptr<char[]> m_ring;  // reserved at the first append; pages are touched only as text fills them
  std::uint64_t m_begin = 0;
  std::uint64_t m_end = 0;
};

}  // namespace Relio
