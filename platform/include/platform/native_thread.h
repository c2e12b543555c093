#pragma once
// Starting a system thread that nobody joins: it runs `entry(argument)` and releases its resources itself
// when `entry` returns.
#include <cstddef>

namespace platform {

using NativeThreadEntry = void* (*)(void* argument);

// Starts a detached thread running `entry(argument)` on a stack of `stackBytes` bytes, raised to the
// system's minimum stack when smaller. Answers 0, or the error number when no thread was started; `entry`
// is then never called and `argument` stays the caller's.
int StartNativeThread(NativeThreadEntry entry, void* argument, std::size_t stackBytes);

}  // namespace platform
