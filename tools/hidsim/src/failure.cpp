#include "hidsim/failure.h"

#include "hidsim/protocol.h"

namespace hidsim {

std::string Describe(const Violation& violation) {
  std::string text = violation.serial.empty() ? std::string("call") : "board " + violation.serial;
  text += ": " + violation.what;
  if (!violation.report.empty()) {
    text += " [" + ToHex(violation.report) + "]";
  }
  return text;
}

}  // namespace hidsim
