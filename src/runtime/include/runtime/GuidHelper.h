#pragma once
// New GUID texts: 36 upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 separated by "-", no
// braces, showing the GUID's 16 bytes in their order in memory.
#include <string>

namespace qivmisc {

class GuidHelper {
 public:
  virtual ~GuidHelper() = default;

  // A new time-based GUID.
  static std::string NewGuidString();
  static std::wstring NewGuidStringW();
};

}  // namespace qivmisc
