#pragma once
// Waiting in SDK tests without ever hanging them: a generous bound for every wait, the gate that holds a
// thread until the test opens it, and a call made on a thread of its own that is given up on when it
// does not return in time.
#include <chrono>
#include <functional>
#include <optional>

#include "gate.h"

namespace sdktest {

using namespace std::chrono_literals;

// Generous bound for waits; a correct run never comes near it.
constexpr std::chrono::milliseconds kPatience = 10s;

// Holds a thread (e.g. the board's worker inside a handler) until the test opens it.
using relio::test::Gate;

// Runs `call` on a thread of its own and returns its result, or nothing when it has not returned within
// `patience`. A call that never returns is left behind on its thread, so it fails the test instead of
// hanging it; whatever `call` refers to must then stay valid until the process ends.
std::optional<unsigned> CallWithin(std::function<unsigned()> call,
                                   std::chrono::milliseconds patience = kPatience);

}  // namespace sdktest
