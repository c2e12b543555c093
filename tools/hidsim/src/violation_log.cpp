#include "violation_log.h"

#include <cstdio>

namespace hidsim {

void ViolationLog::Add(Violation violation) {
  // Also on standard error, so a failing test or a process under LD_PRELOAD shows the report at once.
  std::fprintf(stderr, "hidsim: %s\n", Describe(violation).c_str());
  std::lock_guard lock(mutex_);
  violations_.push_back(std::move(violation));
}

std::vector<Violation> ViolationLog::All() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::vector<Violation> ViolationLog::ForSerial(const std::string& serial) const {
  std::lock_guard lock(mutex_);
  std::vector<Violation> matching;
  for (const Violation& violation : violations_) {
    if (violation.serial == serial) {
      matching.push_back(violation);
    }
  }
  return matching;
}

void ViolationLog::Clear() {
  std::lock_guard lock(mutex_);
  violations_.clear();
}

}  // namespace hidsim
