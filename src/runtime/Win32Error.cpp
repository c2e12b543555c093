/*
 * Wraps a Win32 error code as an exception: each constructor stores either the given code or the
 * platform's last error, and formats it into the text that what() returns.
 */
#include "runtime/Win32Error.h"

#include "platform/last_error.h"

std::string FormatWin32Message(std::uint32_t code) {
  return platform::LastErrorText(code);
}

CWin32Error::CWin32Error() : code_(static_cast<std::uint32_t>(platform::GetLastError())) {
  message_ = FormatWin32Message(code_);
}

// A null context is stored as an empty string, so Context() never returns null.
CWin32Error::CWin32Error(std::uint32_t code, const char* context)
    : code_(code), message_(FormatWin32Message(code)), context_(context != nullptr ? context : "") {}

const char* CWin32Error::what() const noexcept {
  return message_.c_str();
}

const char* CWin32Error::Context() const noexcept {
  return context_.c_str();
}
