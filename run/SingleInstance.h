#pragma once
// The runner's single-instance event "VANTOREL_RELIO": created at start, held for the life of the process.
// Creating it can time out when another process holds the named objects' lock past its bound; that says
// nothing about another runner, so the creation is tried again for a bounded time before the start is given
// up as undecided.
#include <chrono>
#include <functional>
#include <string>

#include <platform/kernel_objects.h>

namespace Relio {

struct InstanceEvent {
  enum class Outcome {
    kFirst,      // created: this is the only runner
    kDuplicate,  // the event existed: another runner holds it
    kFailed,     // it cannot be created for another reason (`error`)
    kTimedOut,   // every attempt within the bound timed out: whether another runner runs is unknown
  };
  Outcome outcome = Outcome::kFailed;
  platform::HANDLE handle = nullptr;  // held only with kFirst
  int error = 0;                      // the last error of a failed creation
};

// Creates the event `name`, trying again while a creation times out, until `bound` has passed since the call;
// `onTimeOut` is called after each timed-out attempt that is tried again.
InstanceEvent CreateInstanceEvent(const char* name, std::chrono::milliseconds bound,
                                  const std::function<void()>& onTimeOut);

}  // namespace Relio
