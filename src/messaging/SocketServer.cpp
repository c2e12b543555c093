#include "messaging/SocketServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <platform/thread_util.h>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"

SocketServer::SocketServer() = default;

SocketServer::~SocketServer() {
  Close();
  Thread::Stop(0);
}

std::string SocketServer::KeyOf(const NetSocket& channel) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&channel));
  return text;
}

int SocketServer::Open(int port) {
  char name[32];
  std::snprintf(name, sizeof name, "SocketServer:%d", port);
  if (listening_.Listen(port) == 0) return 0;
  if (Create(CREATE_SUSPENDED, 0, name) == 0) return 0;
  SetPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
  port_.store(port);
  Resume();
  QivLog::GetProcessLogger()->LogDebug("SS: opened listening port %d", port);
  return 1;
}

void SocketServer::BackOff(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (listening_.IsOpen() && !IsStopRequested() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int SocketServer::Run() {
  if (!listening_.IsOpen()) {
    QivLog::GetProcessLogger()->LogDebug("SS: socket closed on port %d. Exiting...", port_.load());
    return 0;
  }
  const qivmisc::SOCKET accepted = listening_.Accept();
  if (accepted == qivmisc::INVALID_SOCKET) {
    const int error = errno;
    // Failures that pass (a signal, a connection aborted before it was taken, descriptors or memory running
    // out) do not end the endpoint: the thread waits, longer each time, and accepts again.
    const bool passing = error == EINTR || error == ECONNABORTED || error == EMFILE || error == ENFILE ||
                         error == ENOBUFS || error == ENOMEM || error == EPROTO;
    if (passing && listening_.IsOpen()) {
      backOffMs_ = backOffMs_ == 0 ? kFirstAcceptBackOffMs : std::min(backOffMs_ * 2, kLastAcceptBackOffMs);
      BackOff(backOffMs_);
      return 1;
    }
    QivLog::GetProcessLogger()->LogDebug("SS: invalid socket accepted on port %d. Exiting...", port_.load());
    return 0;
  }
  backOffMs_ = 0;
  auto* reader = new Reader(readerOwner_);
  if (reader->Open(accepted) == 0) {
    QivLog::GetProcessLogger()->LogDebug("SS: failed to open reader on port %d", port_.load());
    reader->Dispose();
    return 1;
  }
  auto* count = static_cast<ReaderSenderPart*>(reader);
  count->AddRef();
  {
    AutoLock guard(lock_);
    accepted_[KeyOf(reader->Channel())] = reader;
  }
  reader->Resume();
  count->Release();
  return 1;
}

void SocketServer::OnExit() {
  QivLog::GetProcessLogger()->LogDebug("SS: stopped listening port %d", port_.load());
}

void SocketServer::Close() {
  QivLog::CDebug* logger = QivLog::GetProcessLogger();
  if (logger != nullptr && logger->GetLevel() >= 3 && listening_.IsOpen()) {
    std::string address;
    std::uint32_t port = 0;
    listening_.GetLocalName(address, port);
    logger->LogDebug("SS: closing listening port %d", static_cast<int>(port));
  }
  listening_.Close();
  Thread::Stop(0);
  std::vector<Reader*> readers;
  {
    AutoLock guard(lock_);
    for (auto& entry : accepted_) readers.push_back(entry.second);
    for (auto& entry : registered_) readers.push_back(entry.second);
    accepted_.clear();
    registered_.clear();
  }
  for (Reader* reader : readers) reader->Close();
}

Sender* SocketServer::FindSender(const std::string& slaveId) {
  AutoLock guard(lock_);
  const auto found = registered_.find(slaveId);
  if (found == registered_.end()) return nullptr;
  auto* sender = static_cast<ReaderSenderPart*>(found->second);
  sender->AddRef();
  return sender;
}

NetSocket* SocketServer::FindChannel(const std::string& slaveId) {
  AutoLock guard(lock_);
  const auto found = registered_.find(slaveId);
  return found == registered_.end() ? nullptr : &found->second->Channel();
}

bool SocketServer::HasSlave(const std::string& slaveId) {
  AutoLock guard(lock_);
  return registered_.count(slaveId) != 0;
}
