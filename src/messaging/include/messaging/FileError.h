#pragma once
// The error a stream file raises: a cause in the class library's numbering and the system error behind it.
#include <stdexcept>
#include <string>

class FileError : public std::runtime_error {
 public:
  enum Cause { none = 0, generic = 1, fileNotFound = 2, invalidFile = 4, endOfFile = 14, notSupported = 15 };

  FileError(Cause cause, int systemError, const std::string& text)
      : std::runtime_error(text), cause_(cause), systemError_(systemError) {}

  Cause cause() const noexcept { return cause_; }
  int systemError() const noexcept { return systemError_; }

 private:
  Cause cause_;
  int systemError_;
};
