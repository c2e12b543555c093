/*
 * Hands out queued injected failures per operation and formats recorded protocol violations as
 * text.
 */
#include "hidsim/failure.h"

#include <algorithm>

#include "hidsim/protocol.h"

namespace hidsim {

std::optional<Failure> FailurePlan::Take(Operation op) {
  const auto it =
      std::find_if(entries_.begin(), entries_.end(), [op](const auto& entry) { return entry.first == op; });
  if (it == entries_.end()) {
    return std::nullopt;
  }
  Failure failure = it->second;
  // The returned copy keeps the count from before the decrement; e.g. times 2 fails two calls, and
  // the entry is erased on the second.
  if (--it->second.times <= 0) {
    entries_.erase(it);
  }
  return failure;
}

std::string Describe(const Violation& violation) {
  // A violation with no serial is attributed to a call rather than a board.
  std::string text = violation.serial.empty() ? std::string("call") : "board " + violation.serial;
  text += ": " + violation.what;
  if (!violation.report.empty()) {
    text += " [" + ToHex(violation.report) + "]";
  }
  return text;
}

}  // namespace hidsim
