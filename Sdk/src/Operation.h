#pragma once
// The frame every operation's work runs in, on a worker: run the work, complete with 0; any exception
// (from the completion handler too) is reported to `onFailure` with its text and the operation completes
// with 3. A null completion handler is not called.
#include <dravo/dravo.h>

#include <functional>

namespace Dravo {

using FailureReport = std::function<void(const char* text)>;

void RunOperation(IAsyncOperationHandler* completion, const std::function<void()>& work,
                  const FailureReport& onFailure) noexcept;

// Calls the completion handler with `code` (nothing for a null handler); exceptions pass through.
void Complete(IAsyncOperationHandler* completion, unsigned code);

}  // namespace Dravo
