#pragma once
// Debugger output: each text is sent as one datagram to an abstract Unix socket on which the viewer tool
// listens; without a viewer it is dropped at once. When the viewer's queue is full the sender waits a bounded
// time for room; when a wait runs out the text is dropped, and later texts do not wait until one goes through
// again, so a viewer that stopped reading costs a process one wait. Each datagram carries the sending
// process's running number of the text after the text's end, so the viewer can tell how many it missed.
// VANTOREL_DEBUG_STDERR=1 mirrors the texts to stderr.
#include <chrono>
#include <functional>
#include <string>

namespace platform {

void OutputDebugStringA(const char* text);

// The abstract socket name the viewer binds (without the leading NUL); VANTOREL_DEBUG_SOCKET overrides it,
// else it is derived from VANTOREL_OBJECT_PREFIX.
std::string DebugOutputSocketName();

// Tests: every text also goes to `capture` while it is set (nullptr removes it). Thread-safe.
void SetDebugOutputCapture(std::function<void(const std::string&)> capture);

// How long a text waits for room in a full viewer queue; one second unless set. Tests shorten or lengthen it.
void SetDebugOutputWait(std::chrono::milliseconds wait);

}  // namespace platform
