/*
 * Passes network objects between processes through a shared file mapping. Serialize turns an
 * object into bytes no larger than the view, HandOver copies them into the view under a token
 * event and signals the reader, and ReadFromView rebuilds an object from the mapped view. Each
 * view access maps the full view size and unmaps it before returning. Every wait goes through
 * WaitUnlessClosed, which waits in short slices so that a raised closed flag ends it.
 */
#include "messaging/MMFChannel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <span>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>

#include "messaging/ObjectStream.h"

namespace mmf {

// Returns false with error set when writing throws or the written form is longer than viewSize; in
// the second case bytes still holds the form.
bool Serialize(CNetObject* object, std::uint32_t viewSize, std::vector<std::uint8_t>& bytes,
               std::string& error) {
  bytes.clear();
  try {
    platform::ArchiveMemoryStream stream;
    {
      // The archive is closed inside its own scope, so everything it wrote is in the stream before
      // written() is read.
      platform::Archive archive(stream, platform::Archive::Mode::store, viewSize / 2);
      WriteObject(archive, object);
      archive.Close();
    }
    bytes = stream.written();
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
  if (bytes.size() > viewSize) {
    error = "the object's stream form exceeds the view";
    return false;
  }
  return true;
}

// Writes bytes at the start of the view; the rest of the view keeps its old content.
bool CopyToView(platform::HANDLE mapping, std::uint32_t viewSize, const std::vector<std::uint8_t>& bytes) {
  void* view = platform::MapViewOfFile(mapping, platform::FILE_MAP_ALL_ACCESS, 0, 0, viewSize);
  if (view == nullptr) return false;
  std::memcpy(view, bytes.data(), bytes.size());
  platform::UnmapViewOfFile(view);
  return true;
}

bool ClearView(platform::HANDLE mapping, std::uint32_t viewSize) {
  void* view = platform::MapViewOfFile(mapping, platform::FILE_MAP_ALL_ACCESS, 0, 0, viewSize);
  if (view == nullptr) return false;
  std::memset(view, 0, viewSize);
  platform::UnmapViewOfFile(view);
  return true;
}

// Returns as soon as a wait ends any way but a time-out, and closed is checked only after a
// timed-out slice. If kCloseCheckMs were 100, a 250 ms wait runs slices of 100, 100 and 50, then a
// zero-length poll with left at 0, then returns kTimedOut.
WaitResult WaitUnlessClosed(const std::atomic<bool>& closed, platform::HANDLE object,
                            std::uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const auto slice = static_cast<std::uint32_t>(std::clamp<long long>(left, 0, kCloseCheckMs));
    const std::uint32_t result = platform::WaitForSingleObject(object, slice);
    // What the wait took is taken, closed or not: the caller holds it and gives it back.
    if (result == platform::WAIT_OBJECT_0) return WaitResult::kTaken;
    if (result == platform::WAIT_ABANDONED) return WaitResult::kAbandoned;
    if (result != platform::WAIT_TIMEOUT) return WaitResult::kFailed;
    if (closed.load()) return WaitResult::kClosed;
    if (left <= 0) return WaitResult::kTimedOut;
  }
}

// kNoToken means the token was not taken (a time-out or an abandoned wait); kFailed covers a
// close, a failed wait, a failed copy and a missing acknowledgement. withToken runs while the
// token is held, before the bytes reach the view.
HandOverResult HandOver(const std::atomic<bool>& closed, platform::HANDLE mapping, std::uint32_t viewSize,
                        platform::HANDLE data, platform::HANDLE next, const std::vector<std::uint8_t>& bytes,
                        const Timeouts& timeouts, const std::function<void()>& withToken) {
  if (closed.load()) return HandOverResult::kFailed;
  const WaitResult token = WaitUnlessClosed(closed, next, timeouts.token);
  if (token == WaitResult::kClosed || token == WaitResult::kFailed) return HandOverResult::kFailed;
  if (token != WaitResult::kTaken) return HandOverResult::kNoToken;
  // From here this writer holds the token, and only it gives the token back.
  if (closed.load()) {
    // The token goes back before failing, so the next writer is not left waiting for it.
    platform::SetEvent(next);
    return HandOverResult::kFailed;
  }
  if (withToken) withToken();
  if (!CopyToView(mapping, viewSize, bytes)) {
    platform::SetEvent(next);
    return HandOverResult::kFailed;
  }
  platform::SetEvent(data);
  // The reader holds the token now; its acknowledgement gives it back. Without one (a time-out, a close) the
  // reader keeps it, and its late acknowledgement frees the next hand-over.
  if (WaitUnlessClosed(closed, next, timeouts.ack) != WaitResult::kTaken) return HandOverResult::kFailed;
  platform::SetEvent(next);
  // A close seen after the token was returned still reports kFailed, though the reader had the
  // data.
  return closed.load() ? HandOverResult::kFailed : HandOverResult::kDone;
}

CNetObject* ReadFromView(platform::HANDLE mapping, std::uint32_t viewSize, std::string& error) {
  const void* view = platform::MapViewOfFile(mapping, platform::FILE_MAP_READ, 0, 0, viewSize);
  if (view == nullptr) {
    error = "the mapping has no view of the channel's size";
    return nullptr;
  }
  CNetObject* object = nullptr;
  try {
    platform::ArchiveMemoryStream stream(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(view), viewSize));
    platform::Archive archive(stream, platform::Archive::Mode::load, viewSize / 2);
    object = ReadObject(archive);
    archive.Close();
  } catch (const std::exception& failure) {
    error = failure.what();
    if (object != nullptr) object->Release();
    object = nullptr;
  }
  platform::UnmapViewOfFile(view);
  return object;
}

}  // namespace mmf
