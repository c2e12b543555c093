/*
 * Reads net objects from one socket on its own thread and passes them to an owning receiver,
 * tagging each message with the transport id from its stored message. Open wraps a socket handle
 * and creates the thread suspended, and Run drains pending input. Stop, Dispose and the destructor
 * disconnect the channel before the thread is stopped. The peer address and the stored message are
 * each guarded by their own lock.
 */
#include "messaging/Reader.h"

#include <cerrno>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/ModuleHelpers.h"

Reader::Reader(Receiver* owner) : channel_(std::make_unique<NetSocket>()), owner_(owner) {
  // The channel reports received objects and disconnection back through this object's
  // ReaderReceiverPart side.
  channel_->SetReceiver(static_cast<ReaderReceiverPart*>(this));
}

Reader::~Reader() {
  channel_->Disconnect(NetTransport::kClosingOwnSide);
  Thread::Stop(0);
  EmptyPeerCache();
  // The owner is released with the members.
}

int Reader::Run() {
  return channel_->ReceivePending();
}

int Reader::Send(CNetObject* object) {
  return channel_->Send(object);
}

// The id is copied under messageLock_ and set as "_TRANSPORT_ID" outside it, so the lock is not
// held during the owner's callback.
void Reader::OnReceive(CNetObject* object) {
  if (!owner_) return;
  if (Msg* msg = AsMsg(object)) {
    std::string id;
    {
      AutoLock lock(messageLock_);
      id = GetParam(message_, "TRANSPORT_ID");
    }
    msg->SetParam("_TRANSPORT_ID", id);
  }
  owner_->OnReceive(object);
}

void Reader::OnDisconnected() {
  if (!owner_) return;
  // An owner implementing ReaderLossListener is told which Reader was lost; other owners get the
  // plain disconnect callback.
  if (auto* listener = dynamic_cast<ReaderLossListener*>(owner_.get())) {
    listener->OnReaderLost(*this);
  } else {
    owner_->OnDisconnected();
  }
}

int Reader::IsLastObject(CNetObject* object) {
  return owner_ ? owner_->IsLastObject(object) : 0;
}

void Reader::Dispose() {
  // exchange lets only the first Dispose call do the work, even across threads.
  if (disposed_.exchange(true)) return;
  channel_->Disconnect(NetTransport::kClosingOwnSide);
  // A thread still held before its first step must run to see the closed channel and end.
  Resume();
  DeleteWhenStopped();
}

void Reader::Stop() {
  channel_->Disconnect(NetTransport::kClosingOwnSide);
  Resume();
  Thread::Stop(0);
  EmptyPeerCache();
}

int Reader::Open(qivmisc::SOCKET handle) {
  if (channel_->Open(handle) == 0) {
    QivLog::GetProcessLogger()->LogDebug("SS: failed to initialize socket");
    return 0;
  }
  const std::string name = "Reader:" + channel_->GetTransportId();
  // A thread already running is reused; otherwise a suspended one is created, named "Reader:"
  // followed by the transport id.
  if (IsRunning() == 0 && Create(CREATE_SUSPENDED, 0, name.c_str()) == 0) {
    QivLog::GetProcessLogger()->LogDebug(
        "SS: failed to create Reader thread. errno(%d), doserrno(%d), instances(%ld), memory(%lu)",
        GetLastErrno(), GetLastDosErrno(), static_cast<long>(GetInstanceCount()),
        static_cast<unsigned long>(ProcessMemoryInUse(0)));
    return 0;
  }
  return 1;
}

void Reader::Close() {
  Stop();
  ThreadedSender::Release();
}

int Reader::IsConnected() const {
  return channel_->IsOpen();
}

// The peer name is fetched from the channel once and cached until EmptyPeerCache clears it. This
// method always returns 1.
int Reader::GetPeerName(std::string& address, std::uint32_t& port) {
  AutoLock lock(peerLock_);
  if (peerAddress_.empty()) channel_->GetPeerName(peerAddress_, peerPort_);
  address = peerAddress_;
  port = peerPort_;
  return 1;
}

void Reader::EmptyPeerCache() {
  AutoLock lock(peerLock_);
  peerAddress_.clear();
  peerPort_ = 0;
}

Msg Reader::GetMessage() const {
  AutoLock lock(messageLock_);
  return Msg(message_);
}

void Reader::SetMessage(const Msg& message) {
  AutoLock lock(messageLock_);
  message_ = message;
}

void Reader::SetMessageParam(const std::string& name, const std::string& value) {
  AutoLock lock(messageLock_);
  message_.SetParam(name, value);
}

bool Reader::IsMessageEmpty() const {
  AutoLock lock(messageLock_);
  return message_.GetObjType().empty() && message_.GetParams().empty();
}
