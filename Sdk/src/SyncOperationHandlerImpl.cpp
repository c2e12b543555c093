#include "SyncOperationHandlerImpl.h"

namespace Dravo {

SyncOperationHandlerImpl::SyncOperationHandlerImpl(ILogger* logger)
    : m_logger(logger), m_state(std::make_shared<State>()), m_future(m_state->promise.get_future()) {}

void SyncOperationHandlerImpl::OnComplete(IAsyncOperationResult& result) noexcept {
  // The caller may destroy this object once the value is set: keep the state alive past that point.
  const std::shared_ptr<State> state = m_state;
  try {
    state->promise.set_value(AsyncOperationResult(result.GetResult()));
  } catch (...) {
    // A second completion finds the promise satisfied; the first result stands.
  }
}

unsigned SyncOperationHandlerImpl::wait() { return m_future.get().GetResult(); }

}  // namespace Dravo
