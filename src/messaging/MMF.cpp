#include "messaging/MMF.h"

#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "messaging/CountedHandles.h"
#include "messaging/Event.h"
#include "messaging/ListeningMMF.h"
#include "messaging/ServerTransport.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"

using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;

namespace {

template <typename... Arguments>
void LogDebug(const char* format, Arguments... arguments) {
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogDebug(format, arguments...);
}

std::atomic<void (*)()> g_mailboxReadHook{nullptr};

}  // namespace

void MMF::SetMailboxReadHook(void (*hook)()) {
  g_mailboxReadHook.store(hook);
}

MMF::MMF(const mmf::Timeouts& timeouts) : timeouts_(timeouts) {
  for (auto& handle : handles_) handle.store(INVALID_HANDLE_VALUE);
}

MMF::MMF(const std::string& baseName, const std::string& suffix, ListeningMMF* owner, std::uint32_t inSize,
         std::uint32_t outSize, const mmf::Timeouts& timeouts)
    : MMF(timeouts) {
  OpenServer(baseName, suffix, owner, inSize, outSize);
}

MMF::~MMF() {
  Close();
  SetAutoDelete(0);
  Stop(0);
  CloseHandles();
}

void MMF::OnLastRelease() {
  Close();
  DeleteWhenStopped();
}

void MMF::CloseHandles() {
  for (auto& slot : handles_) {
    const HANDLE handle = slot.exchange(INVALID_HANDLE_VALUE);
    if (mmf::IsValid(handle)) platform::CloseHandle(handle);
  }
}

int MMF::OpenServer(const std::string& baseName, const std::string& suffix, ListeningMMF* owner,
                    std::uint32_t inSize, std::uint32_t outSize) {
  return Open(baseName, suffix, owner, inSize, outSize, false) == OpenResult::kOpened ? 1 : 0;
}

MMF::OpenResult MMF::OpenNew(const std::string& baseName, const std::string& suffix, ListeningMMF* owner,
                             std::uint32_t inSize, std::uint32_t outSize) {
  return Open(baseName, suffix, owner, inSize, outSize, true);
}

MMF::OpenResult MMF::Open(const std::string& baseName, const std::string& suffix, ListeningMMF* owner,
                          std::uint32_t inSize, std::uint32_t outSize, bool requireNew) {
  {
    AutoLock read(readLock_);
    AutoLock write(writeLock_);
    CloseHandles();
    baseName_ = baseName;
    suffix_ = suffix;
    mailbox_ = suffix.empty();
    owner_ = owner;
    inSize_ = inSize;
    outSize_ = outSize;
    bool existed = false;
    auto name = [&](const char* part) { return mmf::Name(baseName, part, suffix); };
    auto created = [&](HANDLE handle) {
      existed = existed || (handle != nullptr && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS);
      return handle;
    };
    auto mapping = [&](std::uint32_t size, const char* part) {
      return created(platform::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, platform::PAGE_READWRITE, 0,
                                                  size, name(part).c_str()));
    };
    auto event = [&](bool initial, const char* part) {
      return created(platform::CreateEventA(nullptr, false, initial, name(part).c_str()));
    };
    auto mutex = [&](const char* part) { return platform::CreateMutexA(nullptr, false, name(part).c_str()); };
    // In this order; the mailbox also holds its writer mutex for its whole life, so that the mutex outlives
    // every slave that writes there.
    const std::function<HANDLE()> creators[] = {
        [&] { return mapping(inSize, mmf::kIn); },
        [&] { return mapping(outSize, mmf::kOut); },
        [&] { return event(false, mmf::kServerEvent); },
        [&] { return event(true, mmf::kServerNextEvent); },
        [&] { return event(false, mmf::kSlaveEvent); },
        [&] { return event(true, mmf::kSlaveNextEvent); },
        [&] { return mailbox_ ? mutex(mmf::kSlaveWriter) : INVALID_HANDLE_VALUE; },
    };
    const Slot slots[] = {kInput, kOutput, kServerEvent, kServerNext, kSlaveEvent, kSlaveNext, kWriter};
    for (std::size_t i = 0; i < std::size(slots); ++i) {
      const HANDLE handle = creators[i]();
      if (handle != nullptr) {
        handles_[slots[i]].store(handle);
        continue;
      }
      // A connection without its objects would never read anything; it is not opened at all. A failure
      // (a time-out of the object layer's lock among them) ends the attempt at once.
      const int error = platform::GetLastError();
      LogDebug("MMF: cannot create the objects of %s%s (error %d)", baseName.c_str(), suffix.c_str(), error);
      CloseHandles();
      platform::SetLastError(error);  // the caller tells a stall (ERROR_TIMEOUT) from a lasting failure
      return OpenResult::kFailed;
    }
    if (requireNew && existed) {
      CloseHandles();
      return OpenResult::kInUse;
    }
    const HANDLE connected =
        platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, name(mmf::kSlaveConnected).c_str());
    handles_[kConnected].store(connected != nullptr ? connected : INVALID_HANDLE_VALUE);
    closed_.store(false);
    lostReported_.store(false);
    taken_.store(false);
    // A mailbox that was there before (held by a waiting slave) may have lost its token with its last reader.
    tokenToCheck_.store(mailbox_ && existed);
  }
  if (Create(CREATE_SUSPENDED, 0, "MMF") == 0) {
    Close();
    return OpenResult::kFailed;
  }
  Resume();
  if (mmf::IsValid(Get(kConnected))) platform::SetEvent(Get(kConnected));
  return OpenResult::kOpened;
}

void MMF::Close() {
  // A sender waiting for the token or the acknowledgement and the reading thread see the flag within
  // mmf::kCloseCheckMs. No token or data event is set: the slave would take it as its own.
  closed_.store(true);
  // Once the reading thread is out of its wait, whether it took a hand-over is known, and its later passes
  // see the flag and take none. One it has not acknowledged yet is acknowledged here, before the handles go:
  // the reader holds that token, and its writer would wait in vain for it (on the mailbox, every later slave
  // too).
  { const std::lock_guard<std::mutex> waited(waitLock_); }
  AutoLock read(readLock_);
  AutoLock write(writeLock_);
  AcknowledgeTaken();
  CloseHandles();
}

void MMF::AcknowledgeTaken() {
  if (!taken_.exchange(false)) return;
  // Not read: what the view holds must not complete half an object written there later.
  if (mailbox_) mmf::ClearView(Get(kInput), inSize_);
  platform::SetEvent(Get(kSlaveNext));
}

bool MMF::RestoreMailboxToken(std::uint32_t milliseconds) {
  const HANDLE writer = Get(kWriter);
  const std::uint32_t turn = platform::WaitForSingleObject(writer, milliseconds);
  if (turn == platform::WAIT_TIMEOUT) return false;
  if (turn != platform::WAIT_OBJECT_0 && turn != platform::WAIT_ABANDONED) return true;
  // No writer is in the middle of a hand-over, and this thread is the mailbox's only reader: a token that is
  // not free, with no object waiting to be read (whose acknowledgement frees it), is held by nobody.
  if (!platform::PeekEvent(Get(kSlaveNext)) && !platform::PeekEvent(Get(kSlaveEvent))) {
    LogDebug("MMF: %s: the mailbox's token was lost with an earlier reader; it is given back",
             baseName_.c_str());
    platform::SetEvent(Get(kSlaveNext));
  }
  platform::ReleaseMutex(writer);
  return true;
}

void MMF::Displace() {
  if (registered_.load()) ReportLost();
  Close();
}

void MMF::DropWaitingAnnouncementOf(const std::string& slaveId) {
  // A free token means no writer has begun the next object; it is given straight back.
  if (platform::WaitForSingleObject(Get(kSlaveNext), 0) == platform::WAIT_OBJECT_0) {
    platform::SetEvent(Get(kSlaveNext));
    return;
  }
  std::lock_guard<std::mutex> guard(messageLock_);
  staleAnnouncement_ = slaveId;
}

bool MMF::IsStaleAnnouncement(CNetObject* object) {
  std::string stale;
  {
    std::lock_guard<std::mutex> guard(messageLock_);
    stale.swap(staleAnnouncement_);
  }
  return !stale.empty() && object != nullptr && ServerTransport::IsSlaveEvent(object, "RUNNING") &&
         AsMsg(object)->GetObjId() == stale;
}

Msg MMF::GetConnectionMessage() const {
  std::lock_guard<std::mutex> guard(messageLock_);
  return connectionMessage_;
}

int MMF::Run() {
  mmf::WaitResult woken;
  {
    const std::lock_guard<std::mutex> waiting(waitLock_);
    std::uint32_t wait = timeouts_.poll;
    if (tokenToCheck_.load() && !closed_.load()) {
      // While the token is still to be checked, the pass waits on the writers' mutex rather than on the data
      // event: a slave that waits for a lost token holds the mutex until its token wait ends, and its next
      // connect may take it again at once. An object written meanwhile is taken at the end of the pass.
      if (RestoreMailboxToken(mmf::kCloseCheckMs)) {
        tokenToCheck_.store(false);
      } else {
        wait = 0;
      }
    }
    // A close that has begun is seen here: it set the flag before it passed this lock, so a pass that takes
    // the lock after it never waits. Otherwise it could still find the data event (a close keeps nothing from
    // a wait that found the object before the handles went) and take an announcement whose acknowledgement
    // would go to handles already closed, losing the token.
    woken =
        closed_.load() ? mmf::WaitResult::kClosed : mmf::WaitUnlessClosed(closed_, Get(kSlaveEvent), wait);
    if (woken == mmf::WaitResult::kTaken) taken_.store(true);
  }
  if (woken == mmf::WaitResult::kTaken && mailbox_) {
    if (void (*hook)() = g_mailboxReadHook.load()) hook();
  }
  if (woken != mmf::WaitResult::kTaken) {
    if (closed_.load()) return 0;
    if (!mailbox_ && SlaveGone()) {
      if (registered_.load()) {
        ReportLost();
      } else {
        ReportGone();
      }
      return 0;
    }
    return 1;
  }
  AutoLock read(readLock_);
  if (closed_.load()) {
    // Taken, so acknowledged, closing or not (unless the close did it already).
    AcknowledgeTaken();
    return 0;
  }
  std::string error;
  const NetObjectPtr object(mmf::ReadFromView(Get(kInput), inSize_, error), false);
  // Any local process may write into the mailbox: what it leaves half written must not complete itself with
  // the remains of an earlier slave's announcement, which would announce that slave again.
  if (mailbox_) mmf::ClearView(Get(kInput), inSize_);
  // The registration is kept before the acknowledgement, so the slave's connect never returns ahead of it.
  // The mailbox takes announcements only: a registration there belongs to no connection.
  if (object && !mailbox_ && ServerTransport::IsSlaveEvent(object.get(), "CONNECTED")) {
    {
      std::lock_guard<std::mutex> guard(messageLock_);
      connectionMessage_ = *AsMsg(object.get());
    }
    registered_.store(true);
  }
  // Acknowledged before delivery: the slave's next object may be written meanwhile.
  taken_.store(false);
  platform::SetEvent(Get(kSlaveNext));
  if (mailbox_ && IsStaleAnnouncement(object.get())) {
    LogDebug("MMF: %s: announcement of %s written before its connection was answered, dropped",
             baseName_.c_str(), AsMsg(object.get())->GetObjId().c_str());
    return closed_.load() ? 0 : 1;
  }
  if (!object) {
    if (!error.empty())
      LogDebug("MMF: %s%s: unreadable object: %s", baseName_.c_str(), suffix_.c_str(), error.c_str());
    return closed_.load() ? 0 : 1;
  }
  if (owner_ != nullptr) owner_->OnReceiveFrom(this, object.get());
  return closed_.load() ? 0 : 1;
}

int MMF::Send(CNetObject* object) {
  // A mailbox (no connected event) never sends, nor does a connection whose thread has ended.
  if (closed_.load() || IsRunning() == 0 || !mmf::IsValid(Get(kConnected))) return 0;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!mmf::Serialize(object, outSize_, bytes, error)) {
    LogDebug("MMF: %s%s: object not sent: %s", baseName_.c_str(), suffix_.c_str(), error.c_str());
    return 0;
  }
  AutoLock write(writeLock_);
  const mmf::HandOverResult result =
      mmf::HandOver(closed_, Get(kOutput), outSize_, Get(kServerEvent), Get(kServerNext), bytes, timeouts_);
  if (result == mmf::HandOverResult::kNoToken) {
    write.Unlock();
    ReportLost();
  }
  return result == mmf::HandOverResult::kDone ? 1 : 0;
}

bool MMF::SlaveGone() const {
  if (registered_.load()) return !platform::IsHeldByOthers(Get(kInput));
  const HANDLE connected = Get(kConnected);
  return !mmf::IsValid(connected) || !platform::IsHeldByOthers(connected);
}

void MMF::ReportGone() {
  AutoLock read(readLock_);
  if (closed_.load() || owner_ == nullptr) return;
  owner_->OnConnectionGone(this);
}

void MMF::ReportLost() {
  // Under the read lock: a close (which takes it) ends every report, so none reaches a gone owner.
  AutoLock read(readLock_);
  if (closed_.load() || owner_ == nullptr || lostReported_.exchange(true)) return;
  const EventPtr disconnected(new Event(GetConnectionMessage()), false);
  disconnected->SetAction("DISCONNECTED");
  owner_->OnReceiveFrom(this, disconnected.get());
}
