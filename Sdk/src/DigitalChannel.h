#pragma once
// What a digital input and a digital output of a board share: the board, the channel's id, the board's
// logger, and queueing the channel's operations on the board's worker. The board's map holds a channel by
// a shared pointer, the client by a plain one; a channel is deleted when neither the map nor a delivery
// under way holds it any more.
#include <dravo/dravo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ChannelOperation.h"
#include "DeviceImpl.h"
#include "IoObservers.h"
#include "Observable.h"

namespace Dravo {

template <typename Channel>
class DigitalChannel : public ILoggingService,
                       protected Observable<IoObservers>,
                       public std::enable_shared_from_this<Channel> {
 public:
  DigitalChannel(const DigitalChannel&) = delete;
  DigitalChannel& operator=(const DigitalChannel&) = delete;

  // ILoggingService
  ILogger* GetLogger() override { return m_logger; }

  uint8_t id() const { return m_id; }

 protected:
  DigitalChannel(DeviceImpl& board, uint8_t id)
      : m_worker(&board.worker()), m_board(&board), m_id(id), m_logger(board.GetLogger()) {}

  DeviceImpl& board() const { return *m_board; }

  // Queues `work` on the board's worker; it is dropped when the channel is released before it runs.
  unsigned queue(IAsyncOperationHandler* completion, std::function<void(Channel&)> work) {
    return QueueChannelOperation<Channel>(*m_worker, this->weak_from_this(), completion, std::move(work));
  }

 private:
  Worker* const m_worker;
  DeviceImpl* const m_board;
  const uint8_t m_id;
  ILogger* const m_logger;
};

}  // namespace Dravo
