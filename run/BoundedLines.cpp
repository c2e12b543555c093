#include "BoundedLines.h"

namespace Relio {

void BoundedLines::Append(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    if (m_lines.empty() || m_lines.back().back() == '\n') {
      m_lines.emplace_back(text.substr(0, length));
    } else {
      m_lines.back().append(text.substr(0, length));
    }
    m_size += length;
    text.remove_prefix(length);
  }
  while (m_size > m_capacity && !m_lines.empty()) {
    m_size -= m_lines.front().size();
    m_lines.pop_front();
  }
}

void BoundedLines::Clear() {
  m_lines.clear();
  m_size = 0;
}

std::string BoundedLines::Text() const {
  std::string text;
  text.reserve(m_size);
  for (const std::string& line : m_lines) text += line;
  return text;
}

std::string BoundedLines::Take() {
  std::string text = m_lines.size() == 1 ? std::move(m_lines.front()) : Text();
  Clear();
  return text;
}

}  // namespace Relio
