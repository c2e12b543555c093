#include "BoundedLines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Relio {

void BoundedLines::Append(std::string_view text) {
  if (m_capacity == 0 || text.empty()) return;
  const std::uint64_t total = Size() + text.size();
  if (total > m_capacity) {
    // What stays begins after the first line end at or past this many bytes of the old text and `text`
    // together, so that at most the capacity remains; without such a line end nothing remains.
    const std::uint64_t cut = total - m_capacity - 1;
    const std::uint64_t lineEnd = m_begin + cut < m_end ? FindLineEnd(m_begin + cut) : m_end;
    if (lineEnd < m_end) {
      m_begin = lineEnd + 1;
    } else {
      m_begin = m_end;
      const std::size_t from =
          static_cast<std::size_t>(cut > total - text.size() ? cut - (total - text.size()) : 0);
      const std::size_t found = text.find('\n', from);
      text = found == std::string_view::npos ? std::string_view() : text.substr(found + 1);
    }
  }
  Put(text);
}

std::uint64_t BoundedLines::FindLineEnd(std::uint64_t from) const {
  // The text from `from` on lies in at most two runs of the ring: its tail part, then its head part.
  std::uint64_t at = from;
  while (at < m_end) {
    const std::size_t offset = static_cast<std::size_t>(at % m_capacity);
    const std::size_t run =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_end - at, m_capacity - offset));
    const void* found = std::memchr(m_ring.get() + offset, '\n', run);
    if (found != nullptr)
      return at + static_cast<std::size_t>(static_cast<const char*>(found) - (m_ring.get() + offset));
    at += run;
  }
  return m_end;
}

void BoundedLines::Put(std::string_view text) {
  if (text.empty()) return;
  if (!m_ring) m_ring.reset(new char[m_capacity]);
  const std::size_t at = static_cast<std::size_t>(m_end % m_capacity);
  const std::size_t first = std::min(text.size(), m_capacity - at);
  std::memcpy(m_ring.get() + at, text.data(), first);
  std::memcpy(m_ring.get(), text.data() + first, text.size() - first);
  m_end += text.size();
}

void BoundedLines::Clear() {
  m_begin = m_end;
}

std::uint64_t BoundedLines::CopyFrom(std::uint64_t from, std::size_t most, std::string& out) const {
  from = std::max(from, m_begin);
  if (from >= m_end) return from;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(m_end - from, most));
  const std::size_t at = static_cast<std::size_t>(from % m_capacity);
  const std::size_t first = std::min(count, m_capacity - at);
  out.append(m_ring.get() + at, first);
  out.append(m_ring.get(), count - first);
  return from + count;
}

std::string BoundedLines::Text() const {
  std::string text;
  text.reserve(Size());
  CopyFrom(m_begin, Size(), text);
  return text;
}

std::string BoundedLines::Take() {
  std::string text = Text();
  Clear();
  return text;
}

void BoundedLines::Swap(BoundedLines& other) noexcept {
  std::swap(m_capacity, other.m_capacity);
  m_ring.swap(other.m_ring);
  std::swap(m_begin, other.m_begin);
  std::swap(m_end, other.m_end);
}

}  // namespace Relio
