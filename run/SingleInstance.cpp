/*
 * Creates the named manual-reset event, initially not signalled, for the single-instance check. It
 * loops only while a creation fails with a timeout and the deadline fixed at entry has not passed.
 */
#include "SingleInstance.h"

#include <platform/last_error.h>

namespace Relio {

InstanceEvent CreateInstanceEvent(const char* name, std::chrono::milliseconds bound,
                                  const std::function<void()>& onTimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    InstanceEvent result;
    result.handle = platform::CreateEventA(nullptr, true, false, name);
    // The error is read right after the call, because a successful creation of an event that
    // already exists also reports that through it.
    result.error = platform::GetLastError();
    if (result.handle != nullptr) {
      if (result.error != platform::ERROR_ALREADY_EXISTS) {
        result.outcome = InstanceEvent::Outcome::kFirst;
        return result;
      }
      // The handle to the other runner's event is closed, so a duplicate start holds nothing.
      platform::CloseHandle(result.handle);
      result.handle = nullptr;
      result.outcome = InstanceEvent::Outcome::kDuplicate;
      return result;
    }
    if (result.error != platform::ERROR_TIMEOUT) {
      result.outcome = InstanceEvent::Outcome::kFailed;
      return result;
    }
    // The deadline is checked only after a timed-out attempt, so at least one attempt is made even
    // with a zero bound.
    if (std::chrono::steady_clock::now() >= deadline) {
      result.outcome = InstanceEvent::Outcome::kTimedOut;
      return result;
    }
    if (onTimeOut) onTimeOut();
  }
}

}  // namespace Relio
