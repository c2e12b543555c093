#pragma once
// The exception the runtime library throws when a system call fails: the error number, the system's
// message text for it and an optional text naming what was being done. Error numbers are the ones
// GetLastError gives (platform/last_error.h).
#include <cstdint>
#include <exception>
#include <string>

// The system's message text for an error number; empty for a number that stands for no error it knows.
std::string FormatWin32Message(std::uint32_t code);

class CWin32Error : public std::exception {
 public:
  // The calling thread's last error, read before anything else can change it.
  CWin32Error();
  // `context` is copied when it is not null.
  CWin32Error(std::uint32_t code, const char* context);
  CWin32Error(const CWin32Error& other) = default;
  CWin32Error& operator=(const CWin32Error& other) = default;
  ~CWin32Error() override = default;

  // The message text.
  const char* what() const noexcept override;
  virtual const char* Context() const noexcept;
  std::uint32_t Code() const noexcept { return code_; }

 private:
  std::uint32_t code_;
  std::string message_;
  std::string context_;
};
