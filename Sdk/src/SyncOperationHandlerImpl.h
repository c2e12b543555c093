#pragma once
// The waiter of one synchronous call: built on the caller's stack, passed as completion handler to the
// asynchronous form of the operation, and waited on without time-out. The promise lives in shared state
// that OnComplete keeps alive for its whole run, so the caller may return and destroy the waiter as soon
// as the result is stored.
#include <dravo/dravo.h>

#include <boost/thread/future.hpp>

#include <memory>

#include "AsyncOperationResult.h"

namespace Dravo {

class SyncOperationHandlerImpl : public ILoggingService, public IAsyncOperationHandler {
 public:
  explicit SyncOperationHandlerImpl(ILogger* logger);
  SyncOperationHandlerImpl(const SyncOperationHandlerImpl&) = delete;
  SyncOperationHandlerImpl& operator=(const SyncOperationHandlerImpl&) = delete;
  virtual ~SyncOperationHandlerImpl() = default;

  ILogger* GetLogger() override { return m_logger; }
  // Stores the first result and wakes the caller; a later completion is ignored.
  void OnComplete(IAsyncOperationResult& result) noexcept override;

  // Blocks until the result is stored and returns its code.
  unsigned wait();

 private:
  struct State {
    boost::promise<AsyncOperationResult> promise;
  };

  ILogger* m_logger;
  std::shared_ptr<State> m_state;
  boost::unique_future<AsyncOperationResult> m_future;
};

// Runs `startAsync(IAsyncOperationHandler*)` with a waiter and returns the code the work completed with;
// a non-zero return of `startAsync` is passed on unchanged.
template <typename StartAsync>
unsigned RunSynchronously(ILogger* logger, StartAsync&& startAsync) {
  SyncOperationHandlerImpl waiter(logger);
  const unsigned queued = startAsync(static_cast<IAsyncOperationHandler*>(&waiter));
  if (queued != ResultSuccess) {
    return queued;
  }
  return waiter.wait();
}

}  // namespace Dravo
