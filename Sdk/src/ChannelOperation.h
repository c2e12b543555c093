#pragma once
// Queues the work of a channel operation on its board's worker. The work holds the channel weakly: when
// the channel was released before the work ran, the work is dropped and no completion comes (but a
// synchronous caller gets 3, see PostOperation). Channel operations report failures through the result
// code only. The work lets go of the channel before it completes, so a client that destroys the channel
// right after a synchronous call releases it at once.
#include <functional>
#include <memory>

#include "Operation.h"
#include "Worker.h"

namespace Dravo {

template <typename Channel>
unsigned QueueChannelOperation(Worker& worker, std::weak_ptr<Channel> channel,
                               IAsyncOperationHandler* completion, std::function<void(Channel&)> work) {
  PostOperation(worker, completion, [channel = std::move(channel), completion, work = std::move(work)] {
    std::shared_ptr<Channel> alive = channel.lock();
    if (!alive) {
      return;
    }
    RunOperation(
        completion,
        [&] {
          const std::shared_ptr<Channel> held = std::move(alive);
          work(*held);
        },
        nullptr);
  });
  return ResultSuccess;
}

}  // namespace Dravo
