#pragma once
// The simulator's record of wrong reports and wrong calls, shared by every board.
#include <mutex>
#include <string>
#include <vector>

#include "hidsim/failure.h"

namespace hidsim {

class ViolationLog {
 public:
  void Add(Violation violation);
  std::vector<Violation> All() const;
  std::vector<Violation> ForSerial(const std::string& serial) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Violation> violations_;
};

}  // namespace hidsim
