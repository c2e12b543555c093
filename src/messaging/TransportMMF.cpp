#include "messaging/TransportMMF.h"

#include <chrono>
#include <thread>

#include "messaging/CountedHandles.h"
#include "messaging/Event.h"
#include "messaging/Slave.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"

using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;

namespace {

HANDLE Valid(HANDLE handle) {
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

template <typename... Arguments>
void LogDebug(const char* format, Arguments... arguments) {
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogDebug(format, arguments...);
}

}  // namespace

TransportMMF::TransportMMF() : TransportMMF(mmf::Timeouts{}) {}

TransportMMF::TransportMMF(const mmf::Timeouts& timeouts) : timeouts_(timeouts) {
  for (auto& handle : handles_) handle.store(INVALID_HANDLE_VALUE);
}

TransportMMF::~TransportMMF() {
  Close();
  Stop(0);
}

void TransportMMF::DeleteTransport() {
  RequestStop();
  DeleteWhenStopped();
}

void TransportMMF::Put(Slot slot, HANDLE handle) {
  const HANDLE previous = handles_[slot].exchange(Valid(handle));
  if (mmf::IsValid(previous)) platform::CloseHandle(previous);
}

void TransportMMF::CloseHandles() {
  for (int slot = 0; slot < kSlotCount; ++slot) Put(static_cast<Slot>(slot), INVALID_HANDLE_VALUE);
}

int TransportMMF::Close() {
  // A sender waiting for the token or its acknowledgement and the receiving thread see the flag within
  // mmf::kCloseCheckMs. No event is set: the token this transport may be waiting for is not its own to give.
  closed_.store(true);
  AutoLock read(readLock_);
  AutoLock write(writeLock_);
  CloseHandles();
  return 1;
}

bool TransportMMF::WaitForThreadEnd() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * timeouts_.poll + 1000);
  while (IsRunning() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int TransportMMF::Connect(const std::string&, const Msg&) {
  const SlavePtr owner(GetOwner(), false);
  if (!owner) return 0;
  const std::string fullName = owner->GetFullName();
  // An empty full name would name the slave's objects like the shared mailbox.
  if (fullName.empty()) return 0;
  // The receiving thread of an earlier connection ends at its next wake-up once the transport is closed.
  if (IsRunning() != 0) {
    Close();
    if (!WaitForThreadEnd()) return 0;
  }
  {
    AutoLock read(readLock_);
    AutoLock write(writeLock_);
    CloseHandles();
    closed_.store(false);
    lost_.store(false);
  }
  return OpenConnection(fullName);
}

int TransportMMF::OpenConnection(const std::string& fullName) {
  const std::string base = GetId();
  auto open = [](const std::string& name) {
    return platform::OpenFileMappingA(platform::FILE_MAP_ALL_ACCESS, false, name.c_str());
  };
  auto openEvent = [](const std::string& name) {
    return platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, name.c_str());
  };
  {
    AutoLock read(readLock_);
    AutoLock write(writeLock_);
    label_ = base + "/" + fullName;
    Put(kInput, open(mmf::Name(base, mmf::kIn, "")));
    if (!mmf::IsValid(Get(kInput))) return 0;
    Put(kOutput, open(mmf::Name(base, mmf::kOut, "")));
    if (!mmf::IsValid(Get(kOutput))) return 0;
    Put(kSlaveEvent, openEvent(mmf::Name(base, mmf::kSlaveEvent, "")));
    Put(kSlaveNext, openEvent(mmf::Name(base, mmf::kSlaveNextEvent, "")));
    const std::string connectedName = mmf::Name(base, mmf::kSlaveConnected, fullName);
    Put(kConnected, platform::CreateEventA(nullptr, true, false, connectedName.c_str()));
    // An event left set by an earlier connection that the core still holds must not let this one pass early.
    platform::ResetEvent(Get(kConnected));
    const std::string writerName = mmf::Name(base, mmf::kSlaveWriter, "");
    Put(kWriter, platform::CreateMutexA(nullptr, false, writerName.c_str()));
    if (!mmf::IsValid(Get(kWriter))) {
      // Without it this slave could not tell a writer that ended from one at work: it does not write.
      LogDebug("MMF: %s: cannot open %s (error %d)", label_.c_str(), writerName.c_str(),
               platform::GetLastError());
      return 0;
    }
  }
  Announce(fullName);
  if (platform::WaitForSingleObject(Get(kConnected), timeouts_.connected) != platform::WAIT_OBJECT_0)
    return 0;

  {
    AutoLock read(readLock_);
    AutoLock write(writeLock_);
    if (closed_.load()) return 0;
    Put(kWriter, INVALID_HANDLE_VALUE);
    Put(kInput, open(mmf::Name(base, mmf::kIn, fullName)));
    Put(kOutput, open(mmf::Name(base, mmf::kOut, fullName)));
    if (!mmf::IsValid(Get(kInput)) || !mmf::IsValid(Get(kOutput))) return 0;
    Put(kSlaveEvent, openEvent(mmf::Name(base, mmf::kSlaveEvent, fullName)));
    Put(kSlaveNext, openEvent(mmf::Name(base, mmf::kSlaveNextEvent, fullName)));
    Put(kServerEvent, openEvent(mmf::Name(base, mmf::kServerEvent, fullName)));
    Put(kServerNext, openEvent(mmf::Name(base, mmf::kServerNextEvent, fullName)));
    for (Slot slot : {kSlaveEvent, kSlaveNext, kServerEvent, kServerNext}) {
      if (!mmf::IsValid(Get(slot))) return 0;
    }
  }
  if (Create(CREATE_SUSPENDED) == 0) return 0;
  Resume();
  return 1;
}

void TransportMMF::Announce(const std::string& fullName) {
  // The announcement carries neither "slave_id" nor "module"; its result is not used: a core that never
  // answers it leaves the connected event unset.
  const EventPtr running(new Event("SLAVE", fullName, "RUNNING"), false);
  // The core may answer an earlier announcement late, after that connect gave up. It drops this one when its
  // token was taken before such an answer, which then stands for this one; an answer given before the token
  // came is for an announcement this one overtakes, and the reset discards it.
  HandOver(
      running.get(), [this] { platform::ResetEvent(Get(kConnected)); }, true);
}

int TransportMMF::Send(CNetObject* object) {
  return HandOver(object, {}, false);
}

mmf::HandOverResult TransportMMF::HandOverToMailbox(const std::vector<std::uint8_t>& bytes,
                                                    const std::function<void()>& withToken) {
  const HANDLE writer = Get(kWriter);
  const mmf::WaitResult turn = mmf::WaitUnlessClosed(closed_, writer, timeouts_.token);
  if (turn == mmf::WaitResult::kTimedOut) return mmf::HandOverResult::kNoToken;
  if (turn != mmf::WaitResult::kTaken && turn != mmf::WaitResult::kAbandoned)
    return mmf::HandOverResult::kFailed;
  if (turn == mmf::WaitResult::kAbandoned) RecoverMailboxToken();
  const mmf::HandOverResult result = mmf::HandOver(closed_, Get(kInput), mmf::kViewSize, Get(kSlaveEvent),
                                                   Get(kSlaveNext), bytes, timeouts_, withToken);
  platform::ReleaseMutex(writer);
  return result;
}

void TransportMMF::RecoverMailboxToken() {
  const HANDLE token = Get(kSlaveNext);
  // A token that is free, or an object the core has yet to take (its acknowledgement frees the token), needs
  // nothing.
  if (platform::PeekEvent(token) || platform::PeekEvent(Get(kSlaveEvent))) return;
  // Else the writer took the token and ended before it signalled its object or after it took the
  // acknowledgement: nobody gives the token back. Or the core is reading its object and acknowledges within
  // a pass. Either way this writer holds the token once the wait is over.
  if (platform::WaitForSingleObject(token, timeouts_.poll) != platform::WAIT_OBJECT_0) {
    LogDebug("MMF: %s: the mailbox's writer ended holding its token; the token is given back",
             label_.c_str());
  }
  platform::SetEvent(token);
}

int TransportMMF::HandOver(CNetObject* object, const std::function<void()>& withToken, bool mailbox) {
  if (closed_.load()) return 0;
  std::vector<std::uint8_t> bytes;
  std::string error;
  // Refused before the token is taken, so the channel stays usable.
  if (!mmf::Serialize(object, mmf::kViewSize, bytes, error)) {
    LogDebug("MMF: %s: object not sent: %s", label_.c_str(), error.c_str());
    return 0;
  }
  AutoLock write(writeLock_);
  const mmf::HandOverResult result =
      mailbox ? HandOverToMailbox(bytes, withToken)
              : mmf::HandOver(closed_, Get(kInput), mmf::kViewSize, Get(kSlaveEvent), Get(kSlaveNext), bytes,
                              timeouts_, withToken);
  if (result == mmf::HandOverResult::kNoToken) {
    // The core no longer takes objects: the receiving thread reports the loss.
    lost_.store(true);
    write.Unlock();
    Close();
  }
  return result == mmf::HandOverResult::kDone ? 1 : 0;
}

int TransportMMF::Run() {
  const mmf::WaitResult woken = mmf::WaitUnlessClosed(closed_, Get(kServerEvent), timeouts_.poll);
  if (closed_.load() || woken != mmf::WaitResult::kTaken) {
    // A close by this side ends the thread quietly; a lost core is reported so the owner reconnects.
    const bool coreGone = !closed_.load() && !platform::IsHeldByOthers(Get(kInput));
    if (lost_.load() || coreGone) {
      LogDebug("MMF: %s: connection to the core lost", label_.c_str());
      lost_.store(true);
      Close();
      ReportLost();
      return 0;
    }
    return closed_.load() ? 0 : 1;
  }
  NetObjectPtr object;
  std::string error;
  {
    AutoLock read(readLock_);
    if (closed_.load()) return 0;
    object.reset(mmf::ReadFromView(Get(kOutput), mmf::kViewSize, error), false);
  }
  if (object) {
    Deliver(object.get());
  } else if (!error.empty()) {
    // The hand-over is still acknowledged, so the core's channel goes on.
    LogDebug("MMF: %s: unreadable object: %s", label_.c_str(), error.c_str());
  }
  {
    AutoLock read(readLock_);
    if (!closed_.load()) platform::SetEvent(Get(kServerNext));
  }
  return closed_.load() ? 0 : 1;
}
