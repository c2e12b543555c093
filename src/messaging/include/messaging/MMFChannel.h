#pragma once
// The shared-memory channel between a slave and the core, as both ends use it: the names of its kernel
// objects, its time-outs, and one hand-over of a net object through a mapped view.
//
// For transport id B and suffix S (the slave's full name; empty for the shared mailbox) every object is named
// B + part + S. A hand-over carries exactly one object in its stream form at offset 0 of the view, written
// with a fresh archive; the view's size bounds the object.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <platform/kernel_objects.h>

#include "messaging/NetObject.h"

namespace mmf {

constexpr std::uint32_t kViewSize = 20480;

constexpr const char* kIn = "_in";
constexpr const char* kOut = "_out";
constexpr const char* kServerEvent = "_server_event";
constexpr const char* kServerNextEvent = "_server_next_event";
constexpr const char* kSlaveEvent = "_slave_event";
constexpr const char* kSlaveNextEvent = "_slave_next_event";
constexpr const char* kSlaveConnected = "_slave_connected";
// The mailbox's writer mutex (B + "_slave_writer", no suffix): the slaves announcing on one mailbox hold it
// from before they take its token until they have given it back, so a writer that ends holding the token
// leaves the mutex abandoned and the next writer knows to give the token back. The core holds it too, so it
// outlives every writer.
constexpr const char* kSlaveWriter = "_slave_writer";

// Time-outs in milliseconds; tests shorten them.
struct Timeouts {
  std::uint32_t connected = 3000;  // the slave waits this long for the core to open its channel
  std::uint32_t token = 10000;     // a writer waits this long for the channel to be free
  std::uint32_t ack = 10000;       // and this long for the reader's acknowledgement
  std::uint32_t poll = 1000;       // a reading thread wakes at least this often
};

inline std::string Name(const std::string& base, const char* part, const std::string& suffix) {
  return base + part + suffix;
}

// Whether `handle` names an open kernel object.
inline bool IsValid(platform::HANDLE handle) {
  return handle != nullptr && handle != platform::INVALID_HANDLE_VALUE;
}

// How often a wait on a channel's event looks at its closed flag: a close wakes no waiter by setting an
// event, since a set token or data event would be taken by another process as its own.
constexpr std::uint32_t kCloseCheckMs = 20;

enum class WaitResult { kTaken, kAbandoned, kTimedOut, kClosed, kFailed };
// Waits up to `milliseconds` for `object` (an event or a mutex), ending early once `closed` is set. kTaken
// (kAbandoned for a mutex whose holder ended holding it) when the wait took the object, also when `closed`
// was set meanwhile: the caller then holds it and gives it back.
WaitResult WaitUnlessClosed(const std::atomic<bool>& closed, platform::HANDLE object,
                            std::uint32_t milliseconds);

enum class HandOverResult { kDone, kFailed, kNoToken };

// One hand-over of `bytes` in one direction, by a writer holding that direction's write lock: takes the
// token (`next`) within `timeouts.token`, writes the view of `mapping`, signals `data` and waits within
// `timeouts.ack` for the reader to give the token back, then frees it for the next writer. kNoToken when
// the token did not come in time (the reader no longer takes objects); kFailed when the view cannot be
// written (the token is freed again), the acknowledgement did not come (the token stays with the reader,
// whose late acknowledgement frees the next hand-over), or `closed` was set meanwhile. Only the writer that
// took the token sets it again: a writer that gives up without it (a time-out, a close) leaves it alone.
// `withToken`, when given, runs once the token is taken and before the view is written: the reader is then
// done with every earlier hand-over of this direction up to its acknowledgement, and has not yet seen this
// one.
HandOverResult HandOver(const std::atomic<bool>& closed, platform::HANDLE mapping, std::uint32_t viewSize,
                        platform::HANDLE data, platform::HANDLE next, const std::vector<std::uint8_t>& bytes,
                        const Timeouts& timeouts, const std::function<void()>& withToken = {});

// The stream form of `object` as one hand-over; false (with `error`) when the object cannot be written or its
// stream form exceeds `viewSize`.
bool Serialize(CNetObject* object, std::uint32_t viewSize, std::vector<std::uint8_t>& bytes,
               std::string& error);
// Copies `bytes` to offset 0 of a `viewSize` view of `mapping`; false when the mapping has no view that
// large.
bool CopyToView(platform::HANDLE mapping, std::uint32_t viewSize, const std::vector<std::uint8_t>& bytes);
// Zeroes a `viewSize` view of `mapping`; false when the mapping has no view that large.
bool ClearView(platform::HANDLE mapping, std::uint32_t viewSize);
// Reads one object from offset 0 of a `viewSize` view of `mapping`; the caller owns the reference. Null when
// the view holds a null tag, and null with `error` set when the view cannot be mapped or read.
CNetObject* ReadFromView(platform::HANDLE mapping, std::uint32_t viewSize, std::string& error);

}  // namespace mmf
