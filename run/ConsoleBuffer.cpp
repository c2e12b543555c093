#include "ConsoleBuffer.h"

#include <utility>

namespace Relio {

ConsoleBuffer::ConsoleBuffer(std::size_t capacity) : m_capacity(capacity) {}

void ConsoleBuffer::TrimToCapacity(std::string& text, std::size_t capacity) {
  if (text.size() <= capacity) return;
  // Drop whole lines from the front until the rest fits; a single line longer than the capacity goes too.
  const std::size_t excess = text.size() - capacity;
  const std::size_t lineEnd = text.find('\n', excess - 1);
  text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
}

void ConsoleBuffer::Insert(std::string_view text) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.append(text);
    TrimToCapacity(m_text, m_capacity);
    if (m_shown) {
      QueueMirrorLocked(text);
      notify = m_notify;
    }
  }
  if (notify) notify();
}

void ConsoleBuffer::QueueMirrorLocked(std::string_view text) {
  for (char c : text) {
    if (c != '\r') m_mirror.push_back(c);
  }
  TrimToCapacity(m_mirror, m_capacity);
}

void ConsoleBuffer::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_text.clear();
}

std::string ConsoleBuffer::Text() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_text;
}

void ConsoleBuffer::Show() {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_shown) return;
    m_shown = true;
    m_mirror.clear();
    QueueMirrorLocked(m_text);
    notify = m_notify;
  }
  if (notify) notify();
}

void ConsoleBuffer::Hide() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_shown = false;
  m_mirror.clear();
}

bool ConsoleBuffer::IsShown() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_shown;
}

std::string ConsoleBuffer::TakeMirrorText() {
  std::lock_guard<std::mutex> hold(m_lock);
  return std::exchange(m_mirror, std::string());
}

bool ConsoleBuffer::HasMirrorText() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return !m_mirror.empty();
}

void ConsoleBuffer::SetMirrorNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_notify = std::move(notify);
}

}  // namespace Relio
