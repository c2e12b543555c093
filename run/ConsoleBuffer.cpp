/*
 * Keeps the console text in a BoundedLines under one mutex, with a mirror position into it that
 * marks what standard output has taken. Insert, Replace and Show copy the notify callback under
 * the lock and call it after releasing it, so the callback may call back into the buffer without
 * blocking on the non-recursive mutex.
 */
#include "ConsoleBuffer.h"

#include <algorithm>
#include <utility>

namespace Relio {

// The text is built with the console's own capacity; Replace compares any new text against it.
ConsoleBuffer::ConsoleBuffer(std::size_t capacity) : m_capacity(capacity), m_text(capacity) {}

void ConsoleBuffer::Insert(std::string_view text) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.Append(text);
    if (m_shown) notify = m_notify;
  }
  if (notify) notify();
}

void ConsoleBuffer::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_text.Clear();
}

void ConsoleBuffer::Replace(BoundedLines text) {
  // A text of another capacity is copied into one of the console's capacity, and Append drops its
  // oldest lines beyond it, so the swap never changes the limit.
  if (text.Capacity() != m_capacity) {
    BoundedLines kept(m_capacity);
    kept.Append(text.Text());
    text.Swap(kept);
  }
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.Swap(text);
    // Standard output takes the new text from its start.
    m_mirrorAt = m_text.Begin();
    if (m_shown) notify = m_notify;
  }
  if (notify) notify();
  // The old text goes with `text`, outside the lock.
}

std::string ConsoleBuffer::Text() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_text.Text();
}

void ConsoleBuffer::Show() {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A second Show neither resets the mirror nor wakes the window thread.
    if (m_shown) return;
    m_shown = true;
    m_mirrorAt = m_text.Begin();
    notify = m_notify;
  }
  if (notify) notify();
}

void ConsoleBuffer::Hide() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_shown = false;
}

bool ConsoleBuffer::IsShown() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_shown;
}

std::string ConsoleBuffer::TakeMirrorText(std::size_t most) {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_shown) return text;
    // CopyFrom returns the position just past what it copied, so the next call goes on from there.
    m_mirrorAt = m_text.CopyFrom(m_mirrorAt, most, text);
  }
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

bool ConsoleBuffer::HasMirrorText() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // A mirror position before Begin points at lines already dropped, so what is left is counted
  // from Begin.
  return m_shown && std::max(m_mirrorAt, m_text.Begin()) < m_text.End();
}

void ConsoleBuffer::SetMirrorNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_notify = std::move(notify);
}

}  // namespace Relio
