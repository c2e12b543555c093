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
// Everything worth telling goes to the output function as one line: the runner's registration and
// loss, each event, each react and whether it could be sent.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

  // `runnerTransportId` is the transport id the runner registers with ("1204" for Relio.run). Sets
  // itself as the core's react sink.
  HostServer(HostCore& core, std::string runnerTransportId, Output output);
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;
  ~HostServer() override;

  // Serves the shared-memory channel for the runner's transport id.
  // Whether its mailbox listens; when it does not (its objects could not be made), a later call tries again.
  bool ServeSharedMemory(const mmf::Timeouts& timeouts = {});
  // Serves the TCP channel for the runner's transport id; the port it listens on, 0 when it could not.
  int ServeTcp();
  // Serves another channel: takes the transport, which listens already or listens on the runner's id
  // when `listen` is set.
  void Serve(ServerTransport* transport, bool listen);
  // Stops taking messages and drops every channel (connections end); the core keeps its reacts after.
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

  // Sends a react to the registered runner; false (and told) when none is registered or the send failed.
  bool SendReact(const React& react);

  // Receiver: the channels' threads hand over received objects.
  void OnReceive(CNetObject* object) override;

 private:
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

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable handled_;
  std::string runnerId_;
  std::string runnerChannel_;
  bool stopped_ = false;
  std::deque<Msg> kept_;  // handled messages not consumed by a wait, oldest first
};

}  // namespace host
