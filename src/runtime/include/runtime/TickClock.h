#pragma once
// The runtime's millisecond clock for measuring durations: monotonic, 64 bits, so it neither wraps nor
// steps back when the wall clock is set. Tests may replace it.
#include <cstdint>

namespace QivTime {

using TickSource = std::uint64_t (*)();

// Milliseconds on the monotonic clock (or on the source a test installed).
std::uint64_t TickMilliseconds();
// Installs `source` in place of the monotonic clock; null restores it.
void SetTickSource(TickSource source);

}  // namespace QivTime
