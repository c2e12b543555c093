#pragma once
// Debugger output: each text is sent as one datagram to an abstract Unix socket on which the viewer tool
// listens; without a viewer it is dropped at once. A text never waits for a viewer: when the viewer's
// queue is full the text is dropped and counted. Each datagram carries the sending process's running number
// of the text after the text's end, so the viewer can tell how many it missed; after a loss a background
// thread sends the viewer a loss notice (the number of the last text so far) as soon as its queue takes a
// datagram again, so a loss is told even when no text follows it. VANTOREL_DEBUG_STDERR=1 mirrors the
// texts to stderr.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

void OutputDebugStringA(const char* text);

// The abstract socket name the viewer binds (without the leading NUL); VANTOREL_DEBUG_SOCKET overrides it,
// else it is derived from VANTOREL_OBJECT_PREFIX.
std::string DebugOutputSocketName();

// Tests: every text also goes to `capture` while it is set (nullptr removes it). Thread-safe.
void SetDebugOutputCapture(std::function<void(const std::string&)> capture);

// Texts this process dropped because a viewer's queue was full.
std::uint64_t DebugOutputLostCount();

}  // namespace platform
