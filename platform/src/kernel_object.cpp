#include "kernel_object.h"

#include <mutex>
#include <vector>

namespace platform::detail {

void KernelObject::KeepSegmentForever() {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<SharedSegment>>;
  std::lock_guard<std::mutex> lock(mutex);
  kept->push_back(std::move(segment_));
}

}  // namespace platform::detail
