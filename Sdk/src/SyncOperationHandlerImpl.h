#pragma once
// The waiter of one synchronous call: built on the caller's stack, passed as completion handler to the
// asynchronous form of the operation, and waited on without time-out. The promise lives in shared state
// that OnComplete keeps alive for its whole run, so the caller may return and destroy the waiter as soon
// as the result is stored.
//
// Work that is dropped unrun never calls its completion handler. So that a synchronous caller is not left
// waiting for ever, the queued work carries a DropGuard for its waiter: destroying the work completes the
// waiter with 3 unless the work completed it already. Work queued for any other handler carries an empty
// guard, and its handler hears nothing of a drop.
#include <dravo/dravo.h>

#include <boost/thread/future.hpp>

#include <atomic>
#include <memory>
#include <utility>

#include "AsyncOperationResult.h"

namespace Dravo {

class SyncOperationHandlerImpl : public ILoggingService, public IAsyncOperationHandler {
 private:
  // The result slot shared by the waiter and the guards of its work: the first code stored wins.
  struct State {
    std::atomic<bool> settled{false};
    boost::promise<AsyncOperationResult> promise;

    void settle(unsigned code) noexcept;
  };

 public:
  // Travels with one queued work item; see above. Move-only.
  class DropGuard {
   public:
    DropGuard() = default;
    DropGuard(DropGuard&&) noexcept = default;
    DropGuard& operator=(DropGuard&&) = delete;
    ~DropGuard();

   private:
    friend class SyncOperationHandlerImpl;
    explicit DropGuard(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
  };

  explicit SyncOperationHandlerImpl(ILogger* logger);
  SyncOperationHandlerImpl(const SyncOperationHandlerImpl&) = delete;
  SyncOperationHandlerImpl& operator=(const SyncOperationHandlerImpl&) = delete;
  virtual ~SyncOperationHandlerImpl() = default;

  ILogger* GetLogger() override { return m_logger; }
  // Stores the first result and wakes the caller; a later completion is ignored.
  void OnComplete(IAsyncOperationResult& result) noexcept override;

  // Runs `startAsync(IAsyncOperationHandler*)` with this waiter as completion handler and returns what it
  // returns. While it runs, work queued on this thread for this waiter gets a guard from guardFor.
  template <typename StartAsync>
  unsigned start(StartAsync&& startAsync) {
    const Starting starting(*this);
    return startAsync(static_cast<IAsyncOperationHandler*>(this));
  }

  // Blocks until the result is stored and returns its code.
  unsigned wait();

  // The guard for work being queued with `completion`: armed when `completion` is the waiter being
  // started on this thread, empty for every other handler.
  static DropGuard guardFor(IAsyncOperationHandler* completion);

 private:
  // Marks a waiter as being started on this thread for the scope of one start().
  class Starting {
   public:
    explicit Starting(SyncOperationHandlerImpl& waiter);
    ~Starting();
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;

   private:
    SyncOperationHandlerImpl* const m_previous;
  };

  ILogger* m_logger;
  std::shared_ptr<State> m_state;
  boost::unique_future<AsyncOperationResult> m_future;
};

// Runs `startAsync(IAsyncOperationHandler*)` with a waiter and returns the code the work completed with,
// 3 when the work was dropped unrun; a non-zero return of `startAsync` is passed on unchanged.
template <typename StartAsync>
unsigned RunSynchronously(ILogger* logger, StartAsync&& startAsync) {
  SyncOperationHandlerImpl waiter(logger);
  const unsigned queued = waiter.start(std::forward<StartAsync>(startAsync));
  if (queued != ResultSuccess) {
    return queued;
  }
  return waiter.wait();
}

}  // namespace Dravo
