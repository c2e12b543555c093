#pragma once
// The module's diagnostic output: one line to the debugger output per call, "#ModuleName.mdl: " followed
// by the formatted text and a line end, cut to at most 1000 characters.
#include <cstddef>

namespace vorn {

inline constexpr std::size_t kDebugTraceMaxLength = 1000;

// `format` is always one of the module's own fixed texts; outside text only ever goes in as an argument.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorn
