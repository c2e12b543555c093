/*
 * Installs a hook on construction that appends each debugger-output text under a lock, and removes
 * it on destruction; Count and Contains search the copy that Texts takes.
 */
#include "debug_output_capture.h"

#include <platform/debug_output.h>

namespace relio::test {

DebugOutputCapture::DebugOutputCapture() {
  platform::SetDebugOutputCapture([this](const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    texts_.push_back(text);
  });
}

DebugOutputCapture::~DebugOutputCapture() {
  platform::SetDebugOutputCapture(nullptr);
}

std::vector<std::string> DebugOutputCapture::Texts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_;
}

bool DebugOutputCapture::Contains(const std::string& part) const {
  return Count(part) > 0;
}

int DebugOutputCapture::Count(const std::string& part) const {
  int count = 0;
  // Counts texts, not occurrences: a text holding the part twice adds one.
  for (const std::string& text : Texts()) count += text.find(part) != std::string::npos ? 1 : 0;
  return count;
}

}  // namespace relio::test
