#include "host/HostServer.h"

#include <algorithm>

#include "messaging/Event.h"
#include "messaging/React.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/ServerTransportSocket.h"
#include "runtime/FifoThreadProcessor.h"

namespace host {
namespace {

constexpr const char* kSlaveType = "SLAVE";

bool Matches(const HostServer::Match& match, const Msg& message) {
  return message.GetObjType() == match.type && (match.id == "*" || message.GetObjId() == match.id) &&
         message.GetAction() == match.action;
}

}  // namespace

HostServer::HostServer(HostCore& core, std::string runnerTransportId, Output output)
    : core_(core),
      runnerTransportId_(std::move(runnerTransportId)),
      output_(std::move(output)),
      worker_(std::make_unique<ThreadRoutines::FifoThreadProcessor>()) {
  worker_->Start();
  core_.SetReactSink([this](const React& react) { SendReact(react); });
}

HostServer::~HostServer() {
  Stop();
  core_.SetReactSink(nullptr);
}

bool HostServer::ServeSharedMemory(const mmf::Timeouts& timeouts) {
  std::lock_guard control(controlMutex_);
  if (sharedMemory_ == nullptr) {
    sharedMemory_ = new ServerTransportMMF(mmf::kViewSize, mmf::kViewSize, timeouts);
    server_.AddTransport(sharedMemory_);
    server_.SetReceiver(this);
  }
  return sharedMemory_->Listen(runnerTransportId_) != 0;
}

int HostServer::ServeTcp() {
  auto* transport = new ServerTransportSocket;
  Serve(transport, true);
  return std::max(transport->GetEndpointPort(runnerTransportId_), 0);
}

void HostServer::Serve(ServerTransport* transport, bool listen) {
  std::lock_guard control(controlMutex_);
  server_.AddTransport(transport);
  server_.SetReceiver(this);
  if (listen) transport->Listen(runnerTransportId_);
}

// The worker ends first, so nothing is handled while the channels go; the transports are then dropped
// with the receiver detached, so no connection thread calls in after.
void HostServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  handled_.notify_all();
  worker_->Stop();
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

void HostServer::OnReceive(CNetObject* object) {
  const Msg* message = AsMsg(object);
  if (!message) return;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  // A copy of the same class: the worker owns it.
  Msg copy(*message);
  const bool isEvent = object->GetRuntimeClass().name == std::string(Event::kClass.name);
  worker_->Post([this, copy, isEvent] {
    if (isEvent) {
      Handle(Event(copy));
    } else {
      Handle(copy);
    }
  });
}

void HostServer::Handle(const Msg& message) {
  const std::string& type = message.GetObjType();
  const std::string& action = message.GetAction();
  if (type == kSlaveType && (action == "CONNECTED" || action == "DISCONNECTED")) {
    const std::string slaveId = message.GetObjId();
    const bool runner = GetParam(message, "TRANSPORT_ID") == runnerTransportId_;
    if (action == "CONNECTED" && runner) {
      {
        std::lock_guard lock(mutex_);
        runnerId_ = slaveId;
        runnerChannel_ = GetParam(message, "TRANSPORT_TYPE");
      }
      Tell("runner registered: " + slaveId + " over " + GetParam(message, "TRANSPORT_TYPE"));
      core_.ReplayInit();
    } else if (action == "DISCONNECTED") {
      bool wasRunner = false;
      {
        std::lock_guard lock(mutex_);
        wasRunner = !runnerId_.empty() && runnerId_ == slaveId;
        if (wasRunner) {
          runnerId_.clear();
          runnerChannel_.clear();
        }
      }
      if (wasRunner) {
        Tell(GetParam(message, "abnormal") == "1" ? "runner lost: " + slaveId
                                                  : "runner unregistered: " + slaveId);
      }
    } else {
      Tell("slave registered: " + slaveId);
    }
  } else {
    Tell("event: " + message.ToString());
    Event event(message);
    core_.InjectEvent(event);
  }
  Keep(message);
}

void HostServer::Keep(const Msg& message) {
  {
    std::lock_guard lock(mutex_);
    kept_.push_back(message);
    if (kept_.size() > kKeptMessages) kept_.pop_front();
  }
  handled_.notify_all();
}

bool HostServer::WaitUntilNoRunner(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return handled_.wait_for(lock, timeout, [this] { return runnerId_.empty() || stopped_; }) &&
         runnerId_.empty();
}

bool HostServer::WaitFor(const Match& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  bool consumed = false;
  handled_.wait_for(lock, timeout, [&] {
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Msg& message) { return Matches(match, message); });
    consumed = found != kept_.end();
    if (consumed) kept_.erase(found);
    return consumed || stopped_;
  });
  return consumed;
}

bool HostServer::SendReact(const React& react) {
  std::string runner;
  std::string channel;
  {
    std::lock_guard lock(mutex_);
    runner = runnerId_;
    channel = runnerChannel_;
  }
  if (runner.empty()) {
    Tell("react not sent (no runner): " + react.ToString());
    return false;
  }
  std::vector<std::shared_ptr<ServerTransport>> transports;
  {
    std::lock_guard control(controlMutex_);
    transports = server_.GetTransports();
  }
  int sent = 0;
  for (const auto& transport : transports) {
    if (transport->GetTypeName() != channel) continue;
    auto* object = new React(react);
    sent = transport->Send(object, runnerTransportId_, runner);
    object->Release();
    if (sent) break;
  }
  Tell((sent ? "react: " : "react not sent (channel failed): ") + react.ToString());
  return sent != 0;
}

void HostServer::Tell(const std::string& line) {
  if (output_) output_(line);
}

}  // namespace host
