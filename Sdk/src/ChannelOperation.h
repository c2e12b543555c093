#pragma once
// Queues the work of a channel operation on its board's worker. The work holds the channel weakly: when
// the channel was released before the work ran, the work is dropped and no completion comes. Channel
// operations report failures through the result code only.
#include <functional>
#include <memory>

#include "Operation.h"
#include "Worker.h"

namespace Dravo {

template <typename Channel>
unsigned QueueChannelOperation(Worker& worker, std::weak_ptr<Channel> channel, IAsyncOperationHandler* completion,
                               std::function<void(Channel&)> work) {
  worker.post([channel = std::move(channel), completion, work = std::move(work)] {
    const std::shared_ptr<Channel> alive = channel.lock();
    if (!alive) {
      return;
    }
    RunOperation(completion, [&] { work(*alive); }, nullptr);
  });
  return ResultSuccess;
}

}  // namespace Dravo
