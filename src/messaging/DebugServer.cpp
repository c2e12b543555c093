#include "messaging/DebugServer.h"

#include <platform/computer_name.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "messaging/Msg.h"
#include "messaging/NetFactories.h"
#include "messaging/ServerTransportSocket.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"

namespace QivLog {
namespace {

constexpr std::size_t kComputerNameRoom = 255;

// atoi's reading of the port text, saturated so that adding the offset cannot overflow.
long long PortNumber(const std::string& text) {
  return std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX);
}

std::unique_ptr<IDebugServer> MakeDebugServer(CDebug& logger) {
  return std::make_unique<DebugServer>(logger);
}

}  // namespace

DebugServer::DebugServer(CDebug& logger) : logger_(logger), server_(std::make_unique<SlaveServer>()) {
  platform::GetComputerNameA(computerName_, kComputerNameRoom);
}

DebugServer::~DebugServer() {
  Stop();
}

void DebugServer::Start(const std::string& portText) {
  Stop();
  auto transport = std::make_unique<ServerTransportSocket>();
  transport->Listen(std::to_string(PortNumber(portText) + kTransportIdOffset));
  std::lock_guard<std::mutex> guard(serverLock_);
  server_->AddTransport(transport.release());
  server_->SetReceiver(&logger_);
}

DebugServer::SenderMap DebugServer::UnlinkAllSenders() {
  SenderMap unlinked;
  AutoLock guard(mapLock_);
  unlinked.swap(senders_);
  senderCount_.store(0);
  return unlinked;
}

void DebugServer::Stop() {
  SenderMap dropped = UnlinkAllSenders();
  for (auto& entry : dropped) entry.second.sender->Clear();
  std::unique_ptr<SlaveServer> old;
  {
    std::lock_guard<std::mutex> guard(serverLock_);
    old = std::exchange(server_, std::make_unique<SlaveServer>());
  }
  // Removing the transports closes the viewers' connections, which ends a send stuck on one of them, and
  // waits for the readers, which may be delivering a registration right now.
  old->RemoveAll();
  old.reset();
  // Each sender waits for its send under way as it goes; no lock is held here.
  dropped.clear();
  // A registration delivered while the transports went may have made a sender for a connection now gone.
  UnlinkAllSenders();
}

void DebugServer::OnReceive(CNetObject* object) {
  const Msg* msg = AsMsg(object);
  if (msg == nullptr || msg->GetObjType() != "SLAVE") return;
  const bool connected = msg->GetAction() == "CONNECTED";
  if (!connected && msg->GetAction() != "DISCONNECTED") return;
  const ObjectSource* connection = object->GetSource();
  // Both drop the viewer's earlier sender; a registration makes a new one.
  std::unique_ptr<DebugAsyncSender> created;
  if (connected) {
    SenderPtr target;  // the reference the search added; the sender holds its own
    {
      std::lock_guard<std::mutex> guard(serverLock_);
      target.reset(server_->FindSender(msg->GetObjId()), false);
    }
    if (target) created = std::make_unique<DebugAsyncSender>(target.get());
  }
  std::unique_ptr<DebugAsyncSender> replaced;
  AutoLock guard(mapLock_);
  auto found = senders_.end();
  if (connected || connection == nullptr) {
    found = senders_.find(msg->GetObjId());
  } else {
    // An unregistration over a connection ends that connection's viewer only.
    found = std::find_if(senders_.begin(), senders_.end(),
                         [connection](const auto& entry) { return entry.second.connection == connection; });
  }
  if (found != senders_.end()) {
    // A registration made here keeps the connection of the one it replaces.
    if (connection == nullptr) connection = found->second.connection;
    replaced = std::move(found->second.sender);
    senders_.erase(found);
  }
  if (created) senders_.emplace(msg->GetObjId(), Viewer{std::move(created), connection, 0});
  senderCount_.store(senders_.size());
  guard.Unlock();
  // `replaced` is destroyed here, outside the map lock.
}

void DebugServer::Publish(const std::string& line) {
  const MsgPtr message = NewMsg(computerName_, logger_.GetModuleName(), "LOG");
  message->SetParam("param0", line);
  {
    AutoLock guard(mapLock_);
    for (auto& entry : senders_) {
      Viewer& viewer = entry.second;
      if (viewer.sender->QueueLength() >= kMaxQueuedLines) {
        ++viewer.lost;
        continue;
      }
      if (viewer.lost == 0) {
        viewer.sender->Enqueue(message.get(), false);
        continue;
      }
      // This viewer's copy says how many lines it missed before this one.
      const MsgPtr told(new Msg(*message), false);
      told->SetParam(kLostLinesParam, std::to_string(viewer.lost));
      viewer.sender->Enqueue(told.get(), false);
      viewer.lost = 0;
    }
  }
}

std::size_t DebugServer::QueueLengthOf(const std::string& slaveId) const {
  AutoLock guard(mapLock_);
  const auto found = senders_.find(slaveId);
  return found == senders_.end() ? 0 : found->second.sender->QueueLength();
}

void InstallDebugServer() {
  SetDebugServerFactory(&MakeDebugServer);
}

}  // namespace QivLog
