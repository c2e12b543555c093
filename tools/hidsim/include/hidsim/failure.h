#pragma once
// Injected failures of the hid_ functions, and the record of wrong reports and wrong calls.
#include <cstdint>
#include <optional>
#include <string>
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

// A report a board should never have received, or a call that breaks the rules of the hid_ functions.
struct Violation {
  std::string serial;                // the board's serial; "" for calls not tied to a board
  std::vector<std::uint8_t> report;  // the report as received (empty for wrong calls)
  std::string what;                  // what is wrong, e.g. "length 31, expected 32"
};

std::string Describe(const Violation& violation);

}  // namespace hidsim
