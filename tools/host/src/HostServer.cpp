/*
 * Connects the core to one runner over shared-memory or TCP transports. Connection threads hand
 * messages to OnReceive, which queues registrations and events apart under one arrival order and
 * one byte budget. The worker thread handles them one by one: it tracks the registered runner,
 * passes events to the core and keeps recent messages for WaitFor. Reacts from the core arrive
 * through the sink set in the constructor, are queued with the runner's registration count and
 * sent in order on the sender thread. mutex_ guards queues and runner state, controlMutex_ guards
 * server_ and its transports, and Stop ends it all.
 */
#include "host/HostServer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/DisplayText.h"
#include "messaging/Event.h"
#include "messaging/React.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/ServerTransportSocket.h"
#include "runtime/FifoThreadProcessor.h"

namespace host {
namespace {

constexpr const char* kSlaveType = "SLAVE";
// What a queued message costs besides its text: the map node and strings of each parameter, roughly.
constexpr std::size_t kBytesPerPart = 96;

// An id of "*" matches any id; type and action must match exactly, so a match of SLAVE, "*",
// CONNECTED fits any slave's connection.
bool Matches(const HostServer::Match& match, const Msg& message) {
  return message.GetObjType() == match.type && (match.id == "*" || message.GetObjId() == match.id) &&
         message.GetAction() == match.action;
}

// Other SLAVE actions are not registrations and are queued as events.
bool IsRegistration(const Msg& message) {
  return message.GetObjType() == kSlaveType &&
         (message.GetAction() == "CONNECTED" || message.GetAction() == "DISCONNECTED");
}

// About what a message takes in memory while it waits in a queue.
std::size_t QueuedBytes(const Msg& message) {
  // For example, LAMP, 7, ON with one parameter value=1 comes to 4+1+2+96 plus 5+1+96, that is 205
  // bytes.
  std::size_t bytes =
      message.GetObjType().size() + message.GetObjId().size() + message.GetAction().size() + kBytesPerPart;
  for (const auto& [name, value] : message.GetParams()) bytes += name.size() + value.size() + kBytesPerPart;
  return bytes;
}

}  // namespace

HostServer::HostServer(HostCore& core, std::string runnerTransportId, Output output)
    : core_(core),
      runnerTransportId_(std::move(runnerTransportId)),
      output_(std::move(output)),
      worker_(std::make_unique<ThreadRoutines::FifoThreadProcessor>()),
      sender_(std::make_unique<ThreadRoutines::FifoThreadProcessor>()) {
  worker_->Start();
  sender_->Start();
  // The sink captures this, so the destructor removes it after Stop, before the server goes.
  core_.SetReactSink([this](const React& react) { SendReact(react); });
}

HostServer::~HostServer() {
  Stop();
  core_.SetReactSink(nullptr);
}

HostServer::Served HostServer::ServeSharedMemory(const mmf::Timeouts& timeouts) {
  std::lock_guard control(controlMutex_);
  // The shared-memory transport is made once; later calls only listen again on it, and Stop
  // forgets the handle.
  if (sharedMemory_ == nullptr) {
    sharedMemory_ = new ServerTransportMMF(mmf::kViewSize, mmf::kViewSize, timeouts);
    server_.AddTransport(sharedMemory_);
    server_.SetReceiver(this);
  }
  // Returns success with code 0, or failure with the platform's last error.
  if (sharedMemory_->Listen(runnerTransportId_) != 0) return Served{true, 0};
  return Served{false, platform::GetLastError()};
}

int HostServer::ServeTcp() {
  auto* transport = new ServerTransportSocket;
  Serve(transport, true);
  // A negative port from the transport is reported as 0.
  return std::max(transport->GetEndpointPort(runnerTransportId_), 0);
}

void HostServer::Serve(ServerTransport* transport, bool listen) {
  std::lock_guard control(controlMutex_);
  server_.AddTransport(transport);
  server_.SetReceiver(this);
  if (listen) transport->Listen(runnerTransportId_);
}

// The worker ends first, so nothing is handled while the channels go; the sender ends after the send under
// way; the transports are then dropped with the receiver detached, so no connection thread calls in after.
void HostServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    // A second Stop, such as the destructor's after an explicit one, returns at once.
    if (stopped_) return;
    stopped_ = true;
  }
  // Wakes WaitFor and WaitUntilNoRunner, which end on stopped_.
  handled_.notify_all();
  worker_->Stop();
  sender_->Stop();
  std::deque<Outgoing> unsent;
  {
    std::lock_guard lock(mutex_);
    unsent.swap(outgoing_);
    outgoingBytes_ = 0;
    sending_ = false;
    registrations_.clear();
    events_.clear();
    receivedBytes_ = 0;
  }
  sent_.notify_all();
  // Reacts still queued are dropped and only their count is told.
  if (!unsent.empty()) Tell("reacts not sent (host stopped): " + std::to_string(unsent.size()));
  std::lock_guard control(controlMutex_);
  server_.SetReceiver(nullptr);
  server_.RemoveAll();
  sharedMemory_ = nullptr;
}

std::string HostServer::RunnerId() const {
  std::lock_guard lock(mutex_);
  return runnerId_;
}

std::string HostServer::RunnerChannel() const {
  std::lock_guard lock(mutex_);
  return runnerChannel_;
}

// Queues a copy of the message (of the same class: the worker owns it). Past kQueueBytes the oldest events
// go (the one just queued too when only registrations are older), then the oldest registrations; a single
// message is always kept.
void HostServer::OnReceive(CNetObject* object) {
  // Objects that are not messages are ignored.
  const Msg* message = AsMsg(object);
  if (!message) return;
  // Whether the object was an Event is recorded from its runtime class, so the worker can rebuild
  // one.
  Received received{Msg(*message), object->GetRuntimeClass().name == std::string(Event::kClass.name),
                    QueuedBytes(*message), 0};
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    // One order across both queues lets the worker handle registrations and events in the order
    // they arrived.
    received.order = nextOrder_++;
    receivedBytes_ += received.bytes;
    auto& queue = IsRegistration(received.message) ? registrations_ : events_;
    queue.push_back(std::move(received));
    while (receivedBytes_ > kQueueBytes) {
      // Example: registrations [R1], events [E1], and E2 pushes past the budget: E1 goes, then E2
      // if still over, leaving R1; with no events left and one registration the loop stops over
      // budget.
      const bool dropEvent = !events_.empty() && events_.size() + registrations_.size() > 1;
      if (!dropEvent && registrations_.size() < 2) break;
      auto& from = dropEvent ? events_ : registrations_;
      receivedBytes_ -= from.front().bytes;
      from.pop_front();
      ++droppedReceived_;
    }
    // Only one HandleReceived task is posted at a time; handling_ stays set until the worker finds
    // the queues empty.
    post = !handling_;
    handling_ = true;
  }
  if (post) worker_->Post([this] { HandleReceived(); });
}

// The worker's task: handles the queued messages in the order they arrived, until none is left.
void HostServer::HandleReceived() {
  for (;;) {
    Received next;
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || (events_.empty() && registrations_.empty())) {
        handling_ = false;
        return;
      }
      // The front with the smaller order goes first, restoring arrival order across the two
      // queues.
      const bool registration = events_.empty() || (!registrations_.empty() &&
                                                    registrations_.front().order < events_.front().order);
      auto& from = registration ? registrations_ : events_;
      next = std::move(from.front());
      from.pop_front();
      receivedBytes_ -= next.bytes;
      // Drops are reported once, by the next message handled, and the count restarts.
      dropped = std::exchange(droppedReceived_, 0);
    }
    if (dropped > 0) {
      Tell("dropped " + std::to_string(dropped) +
           " messages from the runner (they came faster than the host could tell them)");
    }
    if (next.isEvent) {
      Handle(Event(next.message));
    } else {
      Handle(next.message);
    }
  }
}

void HostServer::Handle(const Msg& message) {
  const std::string& action = message.GetAction();
  if (IsRegistration(message)) {
    const std::string slaveId = message.GetObjId();
    // Only a registration carrying this server's transport id is the runner; other slaves are only
    // told.
    const bool runner = GetParam(message, "TRANSPORT_ID") == runnerTransportId_;
    if (action == "CONNECTED" && runner) {
      {
        std::lock_guard lock(mutex_);
        runnerId_ = slaveId;
        runnerChannel_ = GetParam(message, "TRANSPORT_TYPE");
        // Each change of runner bumps the count, so Deliver drops reacts queued for an earlier
        // registration.
        ++runnerRegistration_;
      }
      Tell("runner registered: " + DisplayText(slaveId) + " over " +
           DisplayText(GetParam(message, "TRANSPORT_TYPE")));
      // A new runner gets every object's INIT again, so the handlers can send it their state.
      core_.ReplayInit();
    } else if (action == "DISCONNECTED") {
      bool wasRunner = false;
      {
        std::lock_guard lock(mutex_);
        // The disconnect of any other slave changes nothing and is not told.
        wasRunner = !runnerId_.empty() && runnerId_ == slaveId;
        if (wasRunner) {
          runnerId_.clear();
          runnerChannel_.clear();
          ++runnerRegistration_;
        }
      }
      if (wasRunner) {
        Tell((GetParam(message, "abnormal") == "1" ? "runner lost: " : "runner unregistered: ") +
             DisplayText(slaveId));
      }
    } else {
      Tell("slave registered: " + DisplayText(slaveId));
    }
  } else {
    Tell("event: " + DisplayText(message.ToString()));
    Event event(message);
    core_.InjectEvent(event);
  }
  // Every handled message is kept, and Keep wakes waiters after it.
  Keep(message);
}

void HostServer::Keep(const Msg& message) {
  {
    std::lock_guard lock(mutex_);
    kept_.push_back(message);
    // Only the latest kKeptMessages are kept; older ones can no longer satisfy WaitFor.
    if (kept_.size() > kKeptMessages) kept_.pop_front();
  }
  handled_.notify_all();
}

bool HostServer::WaitUntilNoRunner(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True only when no runner is registered; a timeout, or a stop with a runner still set, gives
  // false.
  return handled_.wait_for(lock, timeout, [this] { return runnerId_.empty() || stopped_; }) &&
         runnerId_.empty();
}

bool HostServer::WaitFor(const Match& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  bool consumed = false;
  // Each matching kept message is removed when found, so it satisfies one wait only; messages kept
  // before the call count too.
  handled_.wait_for(lock, timeout, [&] {
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Msg& message) { return Matches(match, message); });
    consumed = found != kept_.end();
    if (consumed) kept_.erase(found);
    return consumed || stopped_;
  });
  return consumed;
}

// The react goes to the runner registered now, on the channel it registered over; the sender sends it.
bool HostServer::SendReact(const React& react) {
  Outgoing outgoing{react, {}, {}, 0, QueuedBytes(react)};
  const char* refused = nullptr;
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      refused = "react not sent (host stopped): ";
    } else if (runnerId_.empty()) {
      refused = "react not sent (no runner): ";
    } else if (!outgoing_.empty() && outgoingBytes_ + outgoing.bytes > kQueueBytes) {
      refused = "react not sent (queue full): ";
    } else {
      outgoing.runner = runnerId_;
      outgoing.channel = runnerChannel_;
      // The registration count ties the react to this runner; Deliver compares it again before
      // sending.
      outgoing.registration = runnerRegistration_;
      outgoingBytes_ += outgoing.bytes;
      outgoing_.push_back(std::move(outgoing));
      post = !sending_;
      sending_ = true;
    }
  }
  if (refused) {
    Tell(refused + DisplayText(react.ToString()));
    return false;
  }
  if (post) sender_->Post([this] { SendQueued(); });
  return true;
}

// The sender's task: sends the queued reacts in order, until none is left. `sending_` stays set while a
// react is under way, so that WaitUntilSent waits for its outcome to be told.
void HostServer::SendQueued() {
  for (;;) {
    Outgoing next;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || outgoing_.empty()) {
        sending_ = false;
        break;
      }
      next = std::move(outgoing_.front());
      outgoing_.pop_front();
    }
    Deliver(next);
    std::lock_guard lock(mutex_);
    // Bytes are released only after Deliver, so the budget counts the react under way.
    outgoingBytes_ -= next.bytes;
  }
  sent_.notify_all();
}

void HostServer::Deliver(const Outgoing& outgoing) {
  const std::string text = DisplayText(outgoing.react.ToString());
  bool sameRunner = false;
  {
    std::lock_guard lock(mutex_);
    sameRunner = runnerRegistration_ == outgoing.registration;
  }
  // A runner that went (or registered again) since the react was queued gets it no more: a registration
  // replays OnInit anyway.
  if (!sameRunner) {
    Tell("react not sent (no runner): " + text);
    return;
  }
  std::vector<std::shared_ptr<ServerTransport>> transports;
  {
    std::lock_guard control(controlMutex_);
    transports = server_.GetTransports();
  }
  int sent = 0;
  for (const auto& transport : transports) {
    // Only transports of the channel the runner registered over are tried; the first successful
    // send ends the loop.
    if (transport->GetTypeName() != outgoing.channel) continue;
    // Each attempt sends its own copy and releases it after Send.
    auto* object = new React(outgoing.react);
    sent = transport->Send(object, runnerTransportId_, outgoing.runner);
    object->Release();
    if (sent) break;
  }
  Tell((sent ? "react: " : "react not sent (channel failed): ") + text);
}

bool HostServer::WaitUntilSent(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return sent_.wait_for(lock, timeout, [this] { return !sending_ || stopped_; }) && !sending_;
}

void HostServer::Tell(const std::string& line) {
  if (output_) output_(line);
}

}  // namespace host
