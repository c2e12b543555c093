#pragma once
// The error an object archive raises: a failed read, a stream that ends inside an object, or stream content
// that does not describe an object this process can build.
#include <stdexcept>
#include <string>

namespace platform {

class ArchiveError : public std::runtime_error {
 public:
  // The class library's numbering (0..7), plus `limitExceeded` for peer-supplied sizes beyond the configured
  // bounds. A channel reports badIndex, badClass, badSchema and limitExceeded as bad stream content.
  enum Cause {
    none = 0,
    generic = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7,
    limitExceeded = 8,
  };

  ArchiveError(Cause cause, const std::string& text) : std::runtime_error(text), cause_(cause) {}

  Cause cause() const noexcept { return cause_; }
  // True for the causes that mean the peer sent content this process refuses.
  bool IsBadContent() const noexcept {
    return cause_ == badIndex || cause_ == badClass || cause_ == badSchema || cause_ == limitExceeded;
  }

 private:
  Cause cause_;
};

}  // namespace platform
