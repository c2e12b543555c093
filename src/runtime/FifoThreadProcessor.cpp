#include "runtime/FifoThreadProcessor.h"

#include <exception>

#include "runtime/Debug.h"

namespace ThreadRoutines {
namespace {

void RunTask(const boost::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    QIV_DEBUG_LOCATION("[THREAD] FIFO worker task failed: %s", error.what());
  } catch (...) {
    QIV_DEBUG_LOCATION("[THREAD] FIFO worker task failed: %s", "unknown exception");
  }
}

}  // namespace

void FifoThreadProcessor::Start() {
  FifoThread::Start(&FifoThreadProcessor::RunQueuedTasks);
}

void FifoThreadProcessor::RunQueuedTasks(Lock& lock, Queue& queue) {
  Queue batch;
  batch.swap(queue);
  lock.unlock();
  for (const auto& task : batch) RunTask(task);
  // The tasks are released before the lock is taken again, so that whatever they hold may post.
  batch.clear();
  lock.lock();
}

}  // namespace ThreadRoutines
