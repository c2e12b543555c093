/*
 * Runs an accept loop on its own thread for one listening Socket. Each accepted connection gets a
 * Reader, kept in accepted_ under its channel's address until it registers, while registered_
 * holds readers by slave id. Each pass first drops readers left in accepted_ past the registration
 * timeout. Open reads the limits from the registry, starts listening and only then starts the
 * thread; Close shuts the socket, stops the thread and closes every reader. Both tables are
 * guarded by lock_, and readers are released or closed outside it.
 */
#include "messaging/SocketServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include <platform/thread_util.h>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

namespace {

// Zero, negative or missing values give the default: a stored -1 yields defaultValue.
int ReadPositive(const RegistryKey& key, const char* name, int defaultValue) {
  const int value = key.QueryInt(name, defaultValue);
  return value > 0 ? value : defaultValue;
}

}  // namespace

SocketServer::SocketServer() = default;

SocketServer::~SocketServer() {
  Close();
  Thread::Stop(0);
}

// The channel's address is unique among live readers, so it can key accepted_ until the reader
// registers.
std::string SocketServer::KeyOf(const NetSocket& channel) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&channel));
  return text;
}

void SocketServer::ReadSettings() {
  RegistryKey key(QivLog::kDefaultRegistryRoot, false, platform::KEY_READ);
  maxConnections_ = ReadPositive(key, kMaxConnectionsValue, kDefaultMaxConnections);
  registrationTimeoutMs_ = ReadPositive(key, kRegistrationTimeoutValue, kDefaultRegistrationTimeoutMs);
  sendTimeoutMs_ = ReadPositive(key, kSendTimeoutValue, kDefaultSendTimeoutMs);
}

int SocketServer::Open(int port) {
  ReadSettings();
  char name[32];
  std::snprintf(name, sizeof name, "SocketServer:%d", port);
  // The port is bound before the thread exists, so a bind failure creates no thread.
  if (listening_.Listen(port) == 0) return 0;
  // Created suspended so the priority and port_ are set before Run first executes.
  if (Create(CREATE_SUSPENDED, 0, name) == 0) return 0;
  SetPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
  port_.store(port);
  Resume();
  QivLog::GetProcessLogger()->LogDebug("SS: opened listening port %d", port);
  return 1;
}

void SocketServer::BackOff(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Sleeps in 10 ms steps so a Close or stop request cuts the back-off short.
  while (listening_.IsOpen() && !IsStopRequested() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int SocketServer::Run() {
  if (!listening_.IsOpen()) {
    QivLog::GetProcessLogger()->LogDebug("SS: socket closed on port %d. Exiting...", port_.load());
    return 0;
  }
  DropUnregistered();
  const qivmisc::SOCKET accepted =
      listening_.Accept(std::min(kSweepPeriodMs, std::max(1, registrationTimeoutMs_ / 4)));
  if (accepted == qivmisc::INVALID_SOCKET) {
    const int error = errno;
    // No connection within the wait: look for connections that did not register in time, then wait again.
    if (error == EAGAIN && listening_.IsOpen()) return 1;
    // Failures that pass (a signal, a connection aborted before it was taken, descriptors or memory running
    // out) do not end the endpoint: the thread waits, longer each time, and accepts again.
    const bool passing = error == EINTR || error == ECONNABORTED || error == EMFILE || error == ENFILE ||
                         error == ENOBUFS || error == ENOMEM || error == EPROTO;
    if (passing && listening_.IsOpen()) {
      // The back-off doubles from kFirstAcceptBackOffMs up to kLastAcceptBackOffMs and goes back
      // to 0 after any successful accept.
      backOffMs_ = backOffMs_ == 0 ? kFirstAcceptBackOffMs : std::min(backOffMs_ * 2, kLastAcceptBackOffMs);
      BackOff(backOffMs_);
      return 1;
    }
    QivLog::GetProcessLogger()->LogDebug("SS: invalid socket accepted on port %d. Exiting...", port_.load());
    return 0;
  }
  backOffMs_ = 0;
  // Each connection costs a reading thread and a flusher: beyond the bound it is closed at once.
  const int open = GetConnectionCount();
  // Pending and registered readers both count toward maxConnections_.
  if (open >= maxConnections_) {
    qivmisc::CloseSocketHandle(accepted);
    QivLog::GetProcessLogger()->LogWarning("SS: refused connection on port %d: %d connections open",
                                           port_.load(), open);
    return 1;
  }
  // The creation reference: the table gets one of its own, and this one keeps the reader while it is
  // resumed, whatever another thread does to the table meanwhile. Its end disposes of a reader that failed.
  const ReaderSenderPtr reader(new Reader(readerOwner_), false);
  reader->Channel().SetWriteStallLimit(sendTimeoutMs_);
  // A reader that fails to open never enters a table, and the creation reference disposes of it
  // when this pass returns.
  if (reader->Open(accepted) == 0) {
    QivLog::GetProcessLogger()->LogDebug("SS: failed to open reader on port %d", port_.load());
    return 1;
  }
  {
    AutoLock guard(lock_);
    // The entry is stored before Resume, so the reader is already in accepted_ once its thread
    // runs.
    accepted_[KeyOf(reader->Channel())] = Pending{reader, std::chrono::steady_clock::now()};
  }
  reader->Resume();
  return 1;
}

void SocketServer::DropUnregistered() {
  const auto now = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(registrationTimeoutMs_);
  std::vector<std::pair<std::string, ReaderSenderPtr>> late;
  {
    AutoLock guard(lock_);
    for (auto entry = accepted_.begin(); entry != accepted_.end();) {
      // An entry exactly registrationTimeoutMs_ old is already late.
      if (now - entry->second.since >= limit) {
        late.emplace_back(entry->first, std::move(entry->second.reader));
        entry = accepted_.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  // Logging and releasing happen after lock_ is dropped, so a reader's teardown does not run under
  // it.
  for (auto& [key, reader] : late) {
    QivLog::GetProcessLogger()->LogWarning("SS: closed connection %s on port %d: not registered within %d ms",
                                           key.c_str(), port_.load(), registrationTimeoutMs_);
    // The table's reference: the channel is closed by this side, so no loss is reported for it.
    reader.reset();
  }
}

int SocketServer::GetConnectionCount() {
  AutoLock guard(lock_);
  return static_cast<int>(accepted_.size() + registered_.size());
}

// Looks in accepted_ and then in registered_, removing an entry only when it holds this very
// reader, so a newer reader under the same key stays. Takes no lock itself; returns null when the
// reader is in neither table.
ReaderSenderPtr SocketServer::TakeOut(Reader& reader) {
  ReaderSenderPtr taken;
  const auto pending = accepted_.find(KeyOf(reader.Channel()));
  if (pending != accepted_.end() && pending->second.reader.get() == &reader) {
    taken.swap(pending->second.reader);
    accepted_.erase(pending);
    return taken;
  }
  const auto registered = registered_.find(reader.GetMessage().GetObjId());
  if (registered != registered_.end() && registered->second.get() == &reader) {
    taken.swap(registered->second);
    registered_.erase(registered);
  }
  return taken;
}

void SocketServer::OnExit() {
  QivLog::GetProcessLogger()->LogDebug("SS: stopped listening port %d", port_.load());
}

void SocketServer::Close() {
  QivLog::CDebug* logger = QivLog::GetProcessLogger();
  // The local name is fetched only for logging at level 3 or above.
  if (logger != nullptr && logger->GetLevel() >= 3 && listening_.IsOpen()) {
    std::string address;
    std::uint32_t port = 0;
    listening_.GetLocalName(address, port);
    logger->LogDebug("SS: closing listening port %d", static_cast<int>(port));
  }
  listening_.Close();
  // The thread is stopped before the tables are emptied, so Run can add no reader after they are
  // moved out.
  Thread::Stop(0);
  std::vector<ReaderSenderPtr> readers;
  {
    AutoLock guard(lock_);
    for (auto& entry : accepted_) readers.push_back(std::move(entry.second.reader));
    for (auto& entry : registered_) readers.push_back(std::move(entry.second));
    accepted_.clear();
    registered_.clear();
  }
  // Close gives the table's reference back.
  for (ReaderSenderPtr& reader : readers) reader.detach()->Close();
}

Sender* SocketServer::FindSender(const std::string& slaveId) {
  AutoLock guard(lock_);
  const auto found = registered_.find(slaveId);
  if (found == registered_.end()) return nullptr;
  // The copy adds a reference that detach hands to the caller, so the table keeps its own; the
  // caller must release it.
  return static_cast<ThreadedSender*>(ReaderSenderPtr(found->second).detach());
}

NetSocket* SocketServer::FindChannel(const std::string& slaveId) {
  AutoLock guard(lock_);
  const auto found = registered_.find(slaveId);
  // The pointer is taken under lock_ but holds no reference, so it stays usable only while the
  // reader stays in registered_.
  return found == registered_.end() ? nullptr : &found->second->Channel();
}

bool SocketServer::HasSlave(const std::string& slaveId) {
  AutoLock guard(lock_);
  return registered_.count(slaveId) != 0;
}
