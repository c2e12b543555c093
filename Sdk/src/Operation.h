#pragma once
// How an operation's work is queued, and the frame it runs in on the worker: run the work, complete with
// 0; any exception (from the completion handler too) is reported to `onFailure` with its text and the
// operation completes with 3. A null completion handler is not called.
#include <dravo/dravo.h>

#include <functional>
#include <utility>

#include "SyncOperationHandlerImpl.h"
#include "Worker.h"

namespace Dravo {

using FailureReport = std::function<void(const char* text)>;

void RunOperation(IAsyncOperationHandler* completion, const std::function<void()>& work,
                  const FailureReport& onFailure) noexcept;

// Calls the completion handler with `code` (nothing for a null handler); exceptions pass through.
void Complete(IAsyncOperationHandler* completion, unsigned code);

// Queues the work of an operation completed through `completion`. Work dropped unrun (its object or its
// worker gone first) completes nothing, except that a synchronous caller waiting on it gets 3.
template <typename Work>
void PostOperation(Worker& worker, IAsyncOperationHandler* completion, Work work) {
  worker.post(
      [work = std::move(work), dropGuard = SyncOperationHandlerImpl::guardFor(completion)] { work(); });
}

}  // namespace Dravo
