#include "kernel_object.h"

#include <mutex>
#include <vector>

#include "fork_handlers.h"

namespace platform::detail {

namespace {

// The segments of mutexes closed while this process still owned them: kept mapped for good.
struct KeptSegments {
  std::mutex mutex;
  std::vector<std::unique_ptr<SharedSegment>> segments;

  static KeptSegments& Instance() {
    static auto* kept = new KeptSegments;  // never destroyed: threads may still close handles at exit
    return *kept;
  }
};

// Set up when the library is loaded, before any thread can fork: a child forked while another thread kept a
// segment would otherwise find the mutex held by a thread it does not have.
[[maybe_unused]] const bool g_keptForkReady = HoldAcrossForks(KeptSegments::Instance().mutex);

}  // namespace

void KernelObject::KeepSegmentForever() {
  KeptSegments& kept = KeptSegments::Instance();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.segments.push_back(std::move(segment_));
}

}  // namespace platform::detail
