#include "ConsoleBuffer.h"

#include <utility>

namespace Relio {

ConsoleBuffer::ConsoleBuffer(std::size_t capacity) : m_text(capacity), m_mirror(capacity) {}

void ConsoleBuffer::Insert(std::string_view text) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.Append(text);
    if (m_shown) {
      QueueMirrorLocked(text);
      notify = m_notify;
    }
  }
  if (notify) notify();
}

void ConsoleBuffer::QueueMirrorLocked(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (char c : text) {
    if (c != '\r') lines.push_back(c);
  }
  m_mirror.Append(lines);
}

void ConsoleBuffer::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_text.Clear();
}

std::string ConsoleBuffer::Text() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_text.Text();
}

void ConsoleBuffer::Show() {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_shown) return;
    m_shown = true;
    m_mirror.Clear();
    QueueMirrorLocked(m_text.Text());
    notify = m_notify;
  }
  if (notify) notify();
}

void ConsoleBuffer::Hide() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_shown = false;
  m_mirror.Clear();
}

bool ConsoleBuffer::IsShown() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_shown;
}

std::string ConsoleBuffer::TakeMirrorText() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_mirror.Take();
}

bool ConsoleBuffer::HasMirrorText() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return !m_mirror.Empty();
}

void ConsoleBuffer::SetMirrorNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_notify = std::move(notify);
}

}  // namespace Relio
