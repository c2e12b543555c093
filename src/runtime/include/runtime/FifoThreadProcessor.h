#pragma once
// The FIFO worker that runs queued tasks (functions without arguments or result) one after the other, in
// posting order. Each batch is taken from the queue in one step and run without the mutex, so tasks posted
// meanwhile form the next batch. A task that throws is logged and the next one runs.
#include <boost/function.hpp>

#include "runtime/FifoThread.h"

namespace ThreadRoutines {

class FifoThreadProcessor : public FifoThread<boost::function<void()>> {
 public:
  // Starts the worker with RunQueuedTasks.
  void Start();

  static void RunQueuedTasks(Lock& lock, Queue& queue);
};

}  // namespace ThreadRoutines
