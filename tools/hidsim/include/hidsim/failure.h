#pragma once
// Injected failures of the hid_ functions, and the record of wrong reports and wrong calls.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hidsim {

enum class Operation { Init, Enumerate, Open, Read, Write };

struct Failure {
  // What the failing call returns: hid_init, hid_read and hid_write return it (e.g. -1, or 31 for a short
  // write); hid_enumerate and hid_open return NULL whatever it is.
  int result = -1;
  // What hid_error gives afterwards; nullopt makes hid_error return NULL.
  std::optional<std::wstring> message = L"simulated failure";
  // How many calls in a row fail.
  int times = 1;
};

// Failures injected for the coming calls, in the order they were asked for. Its owner's mutex guards it.
class FailurePlan {
 public:
  void Add(Operation op, Failure failure) { entries_.emplace_back(op, std::move(failure)); }
  // The first failure planned for `op`, using up one of its calls; nullopt when none is planned.
  std::optional<Failure> Take(Operation op);
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::pair<Operation, Failure>> entries_;
};

// A report a board should never have received, or a call that breaks the rules of the hid_ functions.
struct Violation {
  std::string serial;                // the board's serial; "" for calls not tied to a board
  std::vector<std::uint8_t> report;  // the report as received (empty for wrong calls)
  std::string what;                  // what is wrong, e.g. "length 31, expected 32"
};

std::string Describe(const Violation& violation);

}  // namespace hidsim
