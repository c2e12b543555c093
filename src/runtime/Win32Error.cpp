#include "runtime/Win32Error.h"

#include <cerrno>
#include <cstring>

#include "platform/kernel_objects.h"

std::string FormatWin32Message(std::uint32_t code) {
  if (code > static_cast<std::uint32_t>(INT32_MAX)) return {};
  const int number = static_cast<int>(code);
  // strerror_r invents "Unknown error N" for numbers it has no text for; the system has no message then.
  if (strerrorname_np(number) == nullptr) return {};
  char buffer[256];
  const int saved = errno;
  const char* text = strerror_r(number, buffer, sizeof buffer);
  errno = saved;
  return text != nullptr ? std::string(text) : std::string();
}

CWin32Error::CWin32Error() : code_(static_cast<std::uint32_t>(platform::GetLastError())) {
  message_ = FormatWin32Message(code_);
}

CWin32Error::CWin32Error(std::uint32_t code, const char* context)
    : code_(code), message_(FormatWin32Message(code)), context_(context != nullptr ? context : "") {}

const char* CWin32Error::what() const noexcept {
  return message_.c_str();
}

const char* CWin32Error::Context() const noexcept {
  return context_.c_str();
}
