#include "messaging/ListeningSocket.h"

#include <strings.h>

#include <cinttypes>
#include <mutex>
#include <utility>

#include <platform/computer_name.h>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace {

constexpr std::size_t kComputerNameRoom = 255;

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Pointers in the hexadecimal log texts: their low 32 bits.
unsigned int Low32(const void* pointer) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(pointer) & 0xFFFFFFFFu);
}

}  // namespace

ListeningSocket::ListeningSocket(int port, ServerTransport* owner) : owner_(owner) {
  platform::GetComputerNameA(computerName_, kComputerNameRoom);
  RegistryKey key(QivLog::kDefaultRegistryRoot, true);
  coreModuleName_ = key.QueryString("core_module_name", "vantorel.exe", 10240);
  // Every reader delivers here; set before the accept thread can accept anything.
  SetReaderOwner(static_cast<Receiver*>(this));
  requestedPort_ = port;
}

int ListeningSocket::Start() {
  return Open(requestedPort_);
}

ListeningSocket::~ListeningSocket() {
  SocketServer::Close();
}

void ListeningSocket::DetachOwner() {
  std::unique_lock<std::shared_mutex> guard(ownerLock_);
  owner_ = nullptr;
}

void ListeningSocket::HandOn(CNetObject* object) {
  std::shared_lock<std::shared_mutex> guard(ownerLock_);
  if (owner_ != nullptr) owner_->OnReceive(object);
}

int ListeningSocket::IsLastObject(CNetObject* object) {
  return ServerTransport::IsSlaveEvent(object, "DISCONNECTED") ? 1 : 0;
}

int ListeningSocket::CheckVersion(const Msg& event) {
  const std::string version = GetParam(event, "version");
  const std::size_t comma = version.find(',');
  const std::string first = version.substr(0, comma);
  std::string second;
  if (comma != std::string::npos) {
    const std::size_t next = version.find(',', comma + 1);
    second = version.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
  }
  return first == "4" && RegistryKey::DecimalValue(second) < 8 ? 0 : 1;
}

bool ListeningSocket::IsRefused(const Msg& event) {
  if (CheckVersion(event) == 0) return true;
  if (!EqualsIgnoringCase(event.GetObjId(), computerName_)) return false;
  const std::string module = GetParam(event, "module");
  return EqualsIgnoringCase(module, coreModuleName_) || EqualsIgnoringCase(module, "pellandor.exe");
}

void ListeningSocket::OnReceive(CNetObject* object) {
  const auto* channel = dynamic_cast<const NetSocket*>(object->GetSource());
  if (ServerTransport::IsSlaveEvent(object, "CONNECTED") && channel != nullptr) {
    const Msg& event = *AsMsg(object);
    const std::string key = KeyOf(*channel);
    lock_.EnterSection();
    const auto found = accepted_.find(key);
    if (found == accepted_.end()) {
      lock_.LeaveSection();
      QivLog::DebugLocation(QivLog::GetProcessLogger(), "src\\Transrv", QivLog::BuildStamp(), 341)(
          "LS: Fatal error. Detected connection from slave with the same id=\"%s\". Msg: %s",
          event.GetObjId().c_str(), event.ToString().c_str());
    } else {
      // Each reference taken out of the tables is released after the lock.
      ReaderSenderPtr reader = std::move(found->second.reader);
      accepted_.erase(found);
      if (IsRefused(event)) {
        lock_.LeaveSection();
        return;
      }
      reader->SetMessage(event);
      const auto previous = registered_.find(event.GetObjId());
      if (previous != registered_.end()) {
        QivLog::GetProcessLogger()->LogWarning(
            "LS: Two readers (old = 0x%X, new = 0x%X ) binded to the same slaveId=%s. Msg: %s",
            Low32(&previous->second->Channel()), Low32(&reader->Channel()), event.GetObjId().c_str(),
            event.ToString().c_str());
      }
      const ReaderSenderPtr old = std::exchange(registered_[event.GetObjId()], std::move(reader));
      lock_.LeaveSection();
      QivLog::GetProcessLogger()->LogDebug("LS: connected client %s. qivmisc::Socket(%s)",
                                           event.GetObjId().c_str(), key.c_str());
      if (old) {
        QivLog::GetProcessLogger()->LogDebug("LS: old qivmisc::Socket(%X) destroyed", Low32(&old->Channel()));
      }
    }
  } else if (ServerTransport::IsSlaveEvent(object, "DISCONNECTED")) {
    // The unregistration ends the entry of the connection it came on, whatever id it names: a connection
    // cannot end another slave's entry, and its own reader stops reading after this object.
    ReaderSenderPtr reader;
    std::string id;
    {
      AutoLock guard(lock_);
      for (auto entry = registered_.begin(); entry != registered_.end(); ++entry) {
        if (&entry->second->Channel() == channel) {
          reader = std::move(entry->second);
          id = entry->first;
          registered_.erase(entry);
          break;
        }
      }
      if (!reader && channel != nullptr) {
        const auto found = accepted_.find(KeyOf(*channel));
        if (found != accepted_.end()) {
          reader = std::move(found->second.reader);
          accepted_.erase(found);
        }
      }
    }
    if (reader && !id.empty()) {
      QivLog::GetProcessLogger()->LogDebug("LS: disconnected client %s. qivmisc::Socket(0x%X)", id.c_str(),
                                           Low32(&reader->Channel()));
    }
    reader.reset();
  }
  HandOn(object);
}

void ListeningSocket::OnDisconnected() {
  // Every reader reports its loss through OnReaderLost, which names it; a bare notice names no connection.
}

void ListeningSocket::OnReaderLost(Reader& reader) {
  ReaderSenderPtr taken;
  {
    AutoLock guard(lock_);
    // Only the connection that reported: it may already be gone (replaced by a newer connection of its slave,
    // disconnected by the server), and then there is nothing to report.
    taken = TakeOut(reader);
  }
  if (!taken) return;
  Event event(reader.GetMessage());
  taken.reset();
  ReportDisconnected(event);
}

void ListeningSocket::ReportDisconnected(Event& event) {
  event.SetAction("DISCONNECTED");
  event.SetParam("abnormal", "1");
  event.SetParam("date", "");
  event.SetParam("time", "");
  event.StampDateTime();
  HandOn(&event);
}

int ListeningSocket::Disconnect(const std::string& slaveId) {
  ReaderSenderPtr reader;
  {
    AutoLock guard(lock_);
    const auto found = registered_.find(slaveId);
    if (found == registered_.end()) return 0;
    reader = std::move(found->second);
    registered_.erase(found);
  }
  Event event(reader->GetMessage());
  reader->Channel().Disconnect(0);
  reader.reset();
  ReportDisconnected(event);
  return 1;
}

int ListeningSocket::Send(CNetObject* object, const std::string& slaveId) {
  // Only the lookup is serialised: a send to one slave never waits for a send to another (a slave that stops
  // reading holds only its own channel, until the send time-out drops it).
  ReaderSenderPtr reader;
  {
    AutoLock guard(sendLock_);
    // One lookup: the reference held keeps the very reader whose channel is used.
    reader.reset(static_cast<Reader*>(static_cast<ThreadedSender*>(FindSender(slaveId))), false);
  }
  if (!reader) return 0;
  return reader->Channel().Send(object) != 0 ? 1 : 0;
}

int ListeningSocket::GetSlaves(ServerTransport::SlaveList& slaves) {
  AutoLock guard(lock_);
  for (auto& entry : registered_) {
    Reader* reader = entry.second.get();
    if (reader->IsMessageEmpty()) continue;
    std::string address;
    std::uint32_t port = 0;
    if (reader->IsConnected() != 0) reader->GetPeerName(address, port);
    if (address.rfind("127.", 0) != 0) reader->SetMessageParam("SOCKET", address);
    slaves.push_back(reader->GetMessage());
  }
  return static_cast<int>(slaves.size());
}
