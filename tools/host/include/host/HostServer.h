#pragma once
// The stand-in core's side of the runner's channels: it serves the slave channels with the project's
// server end (a SlaveServer holding one server transport per channel), recognises the runner by the
// transport id it registers with, sends the module's reacts to it and hands its events to the module.
//
// What arrives is handled on one worker thread of the server, in the order it arrived: a registration
// with the runner's transport id makes that slave the runner and replays OnInit for every object
// (boards first); its unregistration, or the loss of its connection, forgets it; every other message
// goes to HostCore::InjectEvent (the module's OnEvent). The connections' own threads only queue, so a
// react sent while the runner is sending its events never waits for them.
//
// Reacts go out on a sender thread of their own, in the order the module sent them: the module (and so a
// panel being worked, or the worker replaying OnInit) never waits for a runner that is slow to take them
// or has stopped reading; such a runner holds only the sender, until its channel's send time-out drops it.
//
// Both queues are bounded (kQueueBytes each, counted as the messages' text plus a little per parameter):
// past the bound the oldest received events are dropped, registrations only when no event is left to drop,
// and the count is told before the next message handled; a react that does not fit is told as not sent.
//
// Everything worth telling goes to the output function as one line: the runner's registration and
// loss, each event, each react and whether it could be sent. What the runner sent prints escaped
// (DisplayText.h); the messages themselves are handled and passed on byte for byte.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <platform/last_error.h>

#include "host/HostCore.h"
#include "messaging/MMFChannel.h"
#include "messaging/Receiver.h"
#include "messaging/SlaveServer.h"

namespace ThreadRoutines {
class FifoThreadProcessor;
}

namespace host {

class HostServer final : public Receiver {
 public:
  using Output = std::function<void(const std::string&)>;
  // Which received messages a wait looks for; "*" matches any id.
  struct Match {
    std::string type;
    std::string id;
    std::string action;
  };
  // How many received messages are kept for waits (the oldest go first).
  static constexpr std::size_t kKeptMessages = 4096;
  // What each queue holds at most, received messages waiting for the worker and reacts waiting for the
  // sender: the size the runner's console keeps.
  static constexpr std::size_t kQueueBytes = 4u << 20;

  // `runnerTransportId` is the transport id the runner registers with ("1204" for Relio.run). Sets
  // itself as the core's react sink.
  HostServer(HostCore& core, std::string runnerTransportId, Output output);
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;
  ~HostServer() override;

  // What became of an attempt to serve the shared-memory channel: whether its mailbox listens, and when it
  // does not (its objects could not be made), the last error (a Windows number) of the attempt.
  struct Served {
    bool listening = false;
    int error = 0;
    // The named objects' lock was held by another process past its bound: a later attempt may succeed.
    // Any other failure (a name taken by an object of another kind, /dev/shm full, the objects or their
    // lock belonging to another user) lasts until someone acts on it.
    bool Stalled() const { return error == platform::ERROR_TIMEOUT; }
  };
  // Serves the shared-memory channel for the runner's transport id; a call after one that failed tries again.
  Served ServeSharedMemory(const mmf::Timeouts& timeouts = {});
  // Serves the TCP channel for the runner's transport id; the port it listens on, 0 when it could not.
  int ServeTcp();
  // Serves another channel: takes the transport, which listens already or listens on the runner's id
  // when `listen` is set.
  void Serve(ServerTransport* transport, bool listen);
  // Stops taking messages and drops every channel (connections end); waits for a send under way (at most
  // the channel's send time-out); the reacts still queued are told as not sent, by their count. The core
  // keeps its reacts after.
  void Stop();

  // The runner's slave id and channel type ("MMF", "SOCKET"); "" while none is registered.
  std::string RunnerId() const;
  std::string RunnerChannel() const;

  // Waits until no runner is registered (its unregistration, or the loss of its channel, was handled);
  // false on time-out.
  bool WaitUntilNoRunner(std::chrono::milliseconds timeout);

  // Waits until a message matching `match` has been handled that no earlier wait consumed (it may
  // have been handled before the call); the wait consumes the oldest such message. False on time-out.
  bool WaitFor(const Match& match, std::chrono::milliseconds timeout);

  // Queues a react for the registered runner and returns at once; the sender tells it when sent, or as not
  // sent when its channel refused it. False (and told) when no runner is registered or the queue is full.
  bool SendReact(const React& react);
  // Waits until every queued react went out (or was told as not sent); false on time-out.
  bool WaitUntilSent(std::chrono::milliseconds timeout);

  // Receiver: the channels' threads hand over received objects.
  void OnReceive(CNetObject* object) override;

 private:
  struct Received {
    Msg message;
    bool isEvent = false;
    std::size_t bytes = 0;
    std::uint64_t order = 0;
  };
  struct Outgoing {
    React react;
    std::string runner;
    std::string channel;
    std::uint64_t registration = 0;  // the runner's registration it was queued for
    std::size_t bytes = 0;
  };

  void HandleReceived();
  void SendQueued();
  void Deliver(const Outgoing& outgoing);
  void Handle(const Msg& message);
  void Tell(const std::string& line);
  void Keep(const Msg& message);

  HostCore& core_;
  const std::string runnerTransportId_;
  const Output output_;
  SlaveServer server_;                       // changed only under controlMutex_
  ServerTransport* sharedMemory_ = nullptr;  // held by server_; under controlMutex_
  std::mutex controlMutex_;
  std::unique_ptr<ThreadRoutines::FifoThreadProcessor> worker_;
  std::unique_ptr<ThreadRoutines::FifoThreadProcessor> sender_;

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable handled_;
  std::condition_variable sent_;
  std::string runnerId_;
  std::string runnerChannel_;
  std::uint64_t runnerRegistration_ = 0;  // counts the runner's registrations and losses
  bool stopped_ = false;
  std::deque<Msg> kept_;  // handled messages not consumed by a wait, oldest first
  // Received, not handled yet: registrations and events apart, so that dropping the oldest event is one
  // step; `order` merges them back in the order they arrived.
  std::deque<Received> registrations_;
  std::deque<Received> events_;
  std::size_t receivedBytes_ = 0;
  std::uint64_t nextOrder_ = 0;
  std::uint64_t droppedReceived_ = 0;  // not told yet
  bool handling_ = false;              // the worker has a HandleReceived task
  std::deque<Outgoing> outgoing_;
  std::size_t outgoingBytes_ = 0;
  bool sending_ = false;  // the sender has a SendQueued task
};

}  // namespace host
