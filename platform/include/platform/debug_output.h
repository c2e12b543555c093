#pragma once
// Debugger output: each text is sent as one non-blocking datagram to an abstract Unix socket on which the
// viewer tool listens; without a viewer it is dropped. VANTOREL_DEBUG_STDERR=1 mirrors it to stderr.
#include <functional>
#include <string>

namespace platform {

void OutputDebugStringA(const char* text);

// The abstract socket name the viewer binds (without the leading NUL); VANTOREL_DEBUG_SOCKET overrides it,
// else it is derived from VANTOREL_OBJECT_PREFIX.
std::string DebugOutputSocketName();

// Tests: every text also goes to `capture` while it is set (nullptr removes it). Thread-safe.
void SetDebugOutputCapture(std::function<void(const std::string&)> capture);

}  // namespace platform
