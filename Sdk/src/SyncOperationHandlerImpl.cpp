#include "SyncOperationHandlerImpl.h"

namespace Dravo {

namespace {

// The waiter whose start() runs on this thread, if any. A synchronous call queues its work from within
// start(), on the caller's thread, which is how the queuing code recognises the waiter.
thread_local SyncOperationHandlerImpl* t_starting = nullptr;

}  // namespace

void SyncOperationHandlerImpl::State::settle(unsigned code) noexcept {
  if (settled.exchange(true)) {
    return;
  }
  try {
    promise.set_value(AsyncOperationResult(code));
  } catch (...) {
    // Nothing may leave a completion; the promise is set once only, so this is not expected.
  }
}

SyncOperationHandlerImpl::DropGuard::~DropGuard() {
  if (m_state) {
    m_state->settle(ResultFailure);
  }
}

SyncOperationHandlerImpl::Starting::Starting(SyncOperationHandlerImpl& waiter) : m_previous(t_starting) {
  t_starting = &waiter;
}

SyncOperationHandlerImpl::Starting::~Starting() {
  t_starting = m_previous;
}

SyncOperationHandlerImpl::SyncOperationHandlerImpl(ILogger* logger)
    : m_logger(logger), m_state(std::make_shared<State>()), m_future(m_state->promise.get_future()) {}

void SyncOperationHandlerImpl::OnComplete(IAsyncOperationResult& result) noexcept {
  // The caller may destroy this object once the value is set: keep the state alive past that point.
  const std::shared_ptr<State> state = m_state;
  state->settle(result.GetResult());
}

unsigned SyncOperationHandlerImpl::wait() {
  return m_future.get().GetResult();
}

SyncOperationHandlerImpl::DropGuard SyncOperationHandlerImpl::guardFor(IAsyncOperationHandler* completion) {
  if (t_starting == nullptr || completion != static_cast<IAsyncOperationHandler*>(t_starting)) {
    return DropGuard();
  }
  return DropGuard(t_starting->m_state);
}

}  // namespace Dravo
