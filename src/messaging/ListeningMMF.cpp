#include "messaging/ListeningMMF.h"

#include <chrono>
#include <thread>
#include <vector>

#include "messaging/CountedHandles.h"
#include "messaging/ServerTransportMMF.h"
#include "runtime/Debug.h"

namespace {

template <typename... Arguments>
void LogDebug(const char* format, Arguments... arguments) {
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogDebug(format, arguments...);
}

}  // namespace

class ListeningMMF::Delivery {
 public:
  explicit Delivery(ListeningMMF& listener) : listener_(listener) {
    std::lock_guard<std::mutex> guard(listener_.deliveryLock_);
    ++listener_.deliveries_;
  }
  ~Delivery() {
    // Notified under the lock: once it is released the listener may be gone.
    std::lock_guard<std::mutex> guard(listener_.deliveryLock_);
    if (--listener_.deliveries_ == 0) listener_.deliveriesEnded_.notify_all();
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  ListeningMMF& listener_;
};

ListeningMMF::ListeningMMF(const std::string& transportId, ServerTransportMMF* owner, std::uint32_t inSize,
                           std::uint32_t outSize, const mmf::Timeouts& timeouts)
    : transportId_(transportId),
      owner_(owner),
      inSize_(inSize),
      outSize_(outSize),
      timeouts_(timeouts),
      mailbox_(timeouts) {
  mailbox_.OpenServer(transportId, "", this, mmf::kViewSize, mmf::kViewSize);
}

bool ListeningMMF::IsListening() const {
  return mailbox_.IsOpen() != 0;
}

ListeningMMF::~ListeningMMF() {
  // No announcement opens a connection any more, then every connection closes.
  mailbox_.Close();
  mailbox_.Stop(0);
  std::map<std::string, MMFPtr> connections;
  {
    std::lock_guard<std::mutex> guard(tableLock_);
    connections.swap(connections_);
  }
  for (auto& [slaveId, connection] : connections) connection->Close();
  connections.clear();
  std::unique_lock<std::mutex> lock(deliveryLock_);
  deliveriesEnded_.wait(lock, [this] { return deliveries_ == 0; });
}

void ListeningMMF::OnReceive(CNetObject* object) {
  OnReceiveFrom(nullptr, object);
}

void ListeningMMF::Drop(MMF* connection) {
  MMFPtr dropped;
  {
    std::lock_guard<std::mutex> guard(tableLock_);
    auto found = connections_.begin();
    while (found != connections_.end() && found->second.get() != connection) ++found;
    if (found == connections_.end()) return;
    dropped.swap(found->second);
    connections_.erase(found);
  }
  dropped->Close();
}

std::uint32_t ListeningMMF::TakeOverWait() const {
  // Within the announcing slave's own wait for its connected event.
  return timeouts_.connected > 500 ? timeouts_.connected - 500 : timeouts_.connected;
}

void ListeningMMF::OpenConnection(const std::string& slaveId) {
  MMFPtr previous;
  // The creation reference, until the table holds its own.
  const MMFPtr connection(new MMF(timeouts_), false);
  {
    std::lock_guard<std::mutex> guard(tableLock_);
    MMFPtr& entry = connections_[slaveId];
    previous.swap(entry);
    entry = connection;
  }
  // The older connection of that name closes before the new one opens objects of that name.
  if (previous) {
    LogDebug("MMF: %s: %s announced again, its earlier connection is closed", transportId_.c_str(),
             slaveId.c_str());
    // The owner heard of its registration, so it hears of its end too: a connection closed here is never
    // read again, and its slave would otherwise stay registered for good.
    previous->Displace();
    previous.reset();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TakeOverWait());
  MMF::OpenResult result = connection->OpenNew(transportId_, slaveId, this, inSize_, outSize_);
  while (result == MMF::OpenResult::kInUse && std::chrono::steady_clock::now() < deadline) {
    // Not more often: each try opens the earlier objects for a moment, and the earlier slave, seeing them
    // held, would wait another poll period before it lets go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result = connection->OpenNew(transportId_, slaveId, this, inSize_, outSize_);
  }
  if (result == MMF::OpenResult::kInUse) {
    LogDebug("MMF: %s: announcement of %s refused, its objects are still held by an earlier connection",
             transportId_.c_str(), slaveId.c_str());
  }
  if (result == MMF::OpenResult::kOpened) {
    mailbox_.DropWaitingAnnouncementOf(slaveId);
  } else {
    Drop(connection.get());
  }
}

void ListeningMMF::OnConnectionGone(MMF* connection) {
  const Delivery delivery(*this);
  LogDebug("MMF: %s: %s announced itself and ended before it registered, its connection is dropped",
           transportId_.c_str(), connection->GetSuffix().c_str());
  Drop(connection);
}

void ListeningMMF::OnReceiveFrom(MMF* connection, CNetObject* object) {
  const Delivery delivery(*this);
  const bool fromMailbox = connection == nullptr || connection == &mailbox_;
  const bool announcement = ServerTransport::IsSlaveEvent(object, "RUNNING");
  if (fromMailbox != announcement) {
    // The mailbox carries announcements only, and a slave's own channel never one: a registration or an
    // unregistration there would stand for no connection, an announcement here could displace another slave.
    const Msg* message = AsMsg(object);
    LogDebug("MMF: %s: %s dropped: %s", transportId_.c_str(),
             fromMailbox ? "object other than an announcement on the mailbox"
                         : "announcement on a slave's channel",
             message != nullptr ? message->ToSortedText().c_str() : object->GetRuntimeClass().name);
    return;
  }
  if (ServerTransport::IsSlaveEvent(object, "DISCONNECTED")) {
    // Only the connection it came on (or was made for) is dropped, whatever id the event names.
    Drop(connection);
  } else if (announcement) {
    const std::string& slaveId = AsMsg(object)->GetObjId();
    // An empty full name would name the slave's objects like the mailbox itself.
    if (slaveId.empty()) {
      LogDebug("MMF: %s: announcement without a slave name refused", transportId_.c_str());
      return;
    }
    OpenConnection(slaveId);
    return;
  }
  if (owner_ != nullptr) owner_->OnReceive(object);
}

int ListeningMMF::GetSlaves(ServerTransport::SlaveList& slaves) {
  std::vector<MMFPtr> connections;
  {
    std::lock_guard<std::mutex> guard(tableLock_);
    for (auto& [slaveId, connection] : connections_) {
      if (connection->IsRunning() != 0) connections.push_back(connection);
    }
  }
  for (const auto& connection : connections) slaves.push_back(connection->GetConnectionMessage());
  return static_cast<int>(slaves.size());
}

int ListeningMMF::IsConnected(const std::string& slaveId) {
  std::lock_guard<std::mutex> guard(tableLock_);
  return connections_.count(slaveId) != 0 ? 1 : 0;
}

MMFPtr ListeningMMF::FindConnection(const std::string& slaveId) {
  std::lock_guard<std::mutex> guard(tableLock_);
  auto found = connections_.find(slaveId);
  return found == connections_.end() ? MMFPtr() : found->second;
}

int ListeningMMF::Send(CNetObject* object, const std::string& slaveId) {
  const MMFPtr connection = FindConnection(slaveId);
  return connection ? connection->Send(object) : 0;
}
