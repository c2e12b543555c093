/*
 * Runs an operation's work and reports its end to the completion handler. Success completes with
 * 0; any exception is passed to the failure report and completes with 3. Exceptions from the
 * report or from that second completion are swallowed, so nothing leaves the worker's frame.
 */
#include "Operation.h"

#include <exception>

#include "AsyncOperationResult.h"

namespace Dravo {

namespace {

void Fail(IAsyncOperationHandler* completion, const char* text, const FailureReport& onFailure) noexcept {
  try {
    // An empty report function is skipped, and whatever it throws is dropped, so the completion
    // still happens.
    if (onFailure) {
      onFailure(text);
    }
  } catch (...) {
  }
  try {
    Complete(completion, ResultFailure);
  } catch (...) {
    // The client's handler threw again; the worker goes on.
  }
}

}  // namespace

void Complete(IAsyncOperationHandler* completion, unsigned code) {
  if (completion == nullptr) {
    return;
  }
  AsyncOperationResult result(code);
  completion->OnComplete(result);
}

void RunOperation(IAsyncOperationHandler* completion, const std::function<void()>& work,
                  const FailureReport& onFailure) noexcept {
  try {
    work();
    // Inside the try: if the completion handler throws on success, the operation is reported
    // failed and completed again with 3; a synchronous waiter keeps the first code.
    Complete(completion, ResultSuccess);
  } catch (const std::exception& error) {
    Fail(completion, error.what(), onFailure);
  } catch (...) {
    Fail(completion, "unknown exception", onFailure);
  }
}

}  // namespace Dravo
