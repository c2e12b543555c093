#pragma once
// The error a file raises: the class library's cause numbering and the system's error number.
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    accessDenied = 5,
    invalidFile = 6,
    badSeek = 9,
    hardIO = 10,
    diskFull = 13,
    endOfFile = 14,
    // Not one of the class library's causes: an operation this kind of file does not offer.
    notSupported = 15,
  };

  FileError(Cause cause, int osError, const std::string& text)
      : std::runtime_error(text), cause_(cause), osError_(osError) {}

  Cause cause() const noexcept { return cause_; }
  int osError() const noexcept { return osError_; }

 private:
  Cause cause_;
  int osError_;
};

}  // namespace platform
