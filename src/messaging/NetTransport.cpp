#include "messaging/NetTransport.h"

#include <new>

#include <platform/file_error.h>
#include "messaging/CountedHandles.h"
#include "messaging/Event.h"
#include "messaging/ObjectStream.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"

NetTransport::CArchiveFlusher::CArchiveFlusher(NetTransport& channel) : channel_(channel) {
  RegistryKey key(QivLog::kDefaultRegistryRoot, true);
  periodMs_ = key.QueryInt("FLUSH_TIMER_TIMEOUT", kDefaultFlushPeriodMs);
  key.WriteInt("FLUSH_TIMER_TIMEOUT", periodMs_);
  if (periodMs_ <= 0) periodMs_ = 1;
}

NetTransport::CArchiveFlusher::~CArchiveFlusher() {
  RequestEnd();
  Stop(0);
}

void NetTransport::CArchiveFlusher::RequestEnd() {
  RequestStop();
  end_.Set();
  channel_.flushWake_.Set();
  Resume();
}

int NetTransport::CArchiveFlusher::Run() {
  if (IsStopRequested()) return 0;
  if (channel_.Flush() != 0) return 1;
  channel_.OnFlushFailed();
  return 0;
}

std::chrono::nanoseconds NetTransport::CArchiveFlusher::UntilNextTick(std::chrono::nanoseconds sinceStart,
                                                                      std::chrono::nanoseconds period) {
  if (sinceStart.count() < 0) sinceStart = std::chrono::nanoseconds(0);
  return period - sinceStart % period;
}

void NetTransport::CArchiveFlusher::Wait() {
  // Nothing buffered: sleep until a send buffers something (or the end is asked). The wake is latched, so a
  // send between the test and the wait is not missed.
  if (!channel_.buffered_.load()) channel_.flushWake_.Wait();
  if (IsStopRequested()) return;
  // Then up to the next tick of the period, as if the flusher had never slept, so that what is sent
  // meanwhile goes out in the same flush. The wait is rounded up to whole milliseconds, never down, so the
  // flush never comes before its tick.
  const auto period = std::chrono::milliseconds(periodMs_);
  const auto left = UntilNextTick(std::chrono::steady_clock::now() - start_, period);
  end_.Wait(static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

namespace {

// Raw mode: every object read is an Event filled from its bare body.
NetObjectPtr ReadRawEvent(platform::Archive& archive) {
  NetObjectPtr event(new Event, false);
  event->Serialize(archive, Event::kClass.schema);
  return event;
}

}  // namespace

NetTransport::NetTransport(std::chrono::milliseconds sendGateLimit) : storeLock_(sendGateLimit) {}

NetTransport::~NetTransport() {
  AddClosingFlags(kClosingOwnSide);
  NetTransport::Close();
}

int NetTransport::ErrorCodeOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (const platform::FileError& failure) {
    if (failure.cause() == platform::FileError::endOfFile) return kEndOfStream;
    if (failure.cause() == platform::FileError::invalidFile) return kInvalidStream;
    return kStreamError;
  } catch (const platform::ArchiveError& failure) {
    return failure.IsBadContent() ? kBadStreamContent : kArchiveError;
  } catch (...) {
    return kArchiveError;
  }
}

int NetTransport::Attach(platform::ArchiveStream* file) {
  int code = 0;
  try {
    {
      AutoLock lock(loadLock_);
      loader_ = std::make_unique<platform::Archive>(*file, platform::Archive::Mode::load, kArchiveBufferSize);
    }
    {
      AutoLock lock(storeLock_);
      storer_ =
          std::make_unique<platform::Archive>(*file, platform::Archive::Mode::store, kArchiveBufferSize);
    }
    AutoLock lock(flusherLock_);
    flusher_ = std::make_unique<CArchiveFlusher>(*this);
    flushError_.store(0);
    if (flusher_->Create(0, kFlusherStackSize, "CArchiveFlusher") == 0) throw std::bad_alloc();
    return 1;
  } catch (...) {
    code = ErrorCodeOf(std::current_exception());
  }
  EndAfterFailure(code);
  return 0;
}

void NetTransport::EndAfterFailure(int code) {
  if (code == kOutOfMemory) {
    OnError(code);
  } else {
    Close();
  }
}

bool NetTransport::IsAttached() const {
  AutoLock lock(loadLock_);
  return loader_ != nullptr && storer_ != nullptr;
}

int NetTransport::Flush() {
  AutoLock lock(storeLock_);
  if (!storer_) return 0;
  buffered_.store(false);
  try {
    storer_->Flush();
    return 1;
  } catch (...) {
    int expected = 0;
    flushError_.compare_exchange_strong(expected, ErrorCodeOf(std::current_exception()));
    return 0;
  }
}

int NetTransport::Send(CNetObject* object) {
  if (!storeLock_.TimedLock()) {
    QivLog::DebugLocation(QivLog::GetProcessLogger(), "src\\Netobj", QivLog::BuildStamp(), __LINE__)(
        "NetTransport::Send timeout transport_id:%s", GetTransportId().c_str());
    return 0;
  }
  if (!storer_ || object == nullptr || object->CanSend() == 0) {
    storeLock_.Unlock();
    return 0;
  }
  int code = 0;
  try {
    if (raw_) {
      // The bare body; the tables are not reset (the body writes no references).
      object->Serialize(*storer_, object->GetRuntimeClass().schema);
    } else {
      WriteObject(*storer_, object);
    }
    code = flushError_.load();
    if (!raw_) storer_->ResetMaps();
    if (!buffered_.load()) {
      buffered_.store(true);
      flushWake_.Set();
    }
  } catch (...) {
    code = ErrorCodeOf(std::current_exception());
  }
  storeLock_.Unlock();
  // Reported with no lock held: the report closes the channel, which takes every lock.
  if (code != 0) {
    OnError(code);
    return 0;
  }
  return 1;
}

int NetTransport::ReceivePending() {
  int code = 0;
  loadLock_.EnterSection();
  bool held = true;
  try {
    if (!loader_ || closingFlags_.load() != 0) {
      loadLock_.LeaveSection();
      held = false;
      ReportLoss();
      return 0;
    }
    do {
      NetObjectPtr object = raw_ ? ReadRawEvent(*loader_) : NetObjectPtr(ReadObject(*loader_), false);
      if (!object) continue;
      object->SetSource(this);
      Receiver* receiver = receiver_;
      const int last = receiver != nullptr ? receiver->IsLastObject(object.get()) : 1;
      loadLock_.LeaveSection();
      held = false;
      if (receiver != nullptr) receiver->OnReceive(object.get());
      loadLock_.EnterSection();
      held = true;
      object.reset();
      if (!loader_ || last != 0 || closingFlags_.load() != 0) {
        const bool lost = !loader_ && last == 0;
        loadLock_.LeaveSection();
        held = false;
        // Closed under the delivery by a failure elsewhere (a send error): still a loss.
        if (lost) ReportLoss();
        return 0;
      }
      if (!raw_) loader_->ResetMaps();
    } while (!loader_->IsBufferEmpty());
    loadLock_.LeaveSection();
    return 1;
  } catch (...) {
    code = ErrorCodeOf(std::current_exception());
  }
  if (held) loadLock_.LeaveSection();
  // No lock is held while the failure is reported: a concurrent disconnect takes them in another order.
  OnError(code);
  ReportLoss();
  return 0;
}

void NetTransport::ReportLoss() {
  if ((closingFlags_.load() & kClosingOwnSide) != 0 || receiver_ == nullptr) return;
  if (lossReported_.exchange(true)) return;
  receiver_->OnDisconnected();
}

void NetTransport::FlushBeforeClose(std::chrono::milliseconds limit) {
  BoundWrites(limit);
  if (!storeLock_.TimedLock(limit)) return;
  if (storer_ && flushError_.load() == 0) {
    try {
      storer_->Flush();
    } catch (...) {
      // The peer is gone or does not read: what is left is lost, as on any failed write.
    }
  }
  storeLock_.Unlock();
}

void NetTransport::StopFlusher() {
  std::unique_ptr<CArchiveFlusher> flusher;
  {
    AutoLock lock(flusherLock_);
    flusher = std::move(flusher_);
  }
  if (flusher) {
    flusher->RequestEnd();
    flusher->Stop(0);
  }
}

void NetTransport::Close() {
  {
    AutoLock lock(loadLock_);
    if (loader_) loader_->Abort();
    loader_.reset();
  }
  {
    AutoLock lock(flusherLock_);
    if (flusher_) flusher_->RequestEnd();
  }
  {
    AutoLock lock(storeLock_);
    if (storer_) storer_->Abort();
    storer_.reset();
  }
  StopFlusher();
}

void NetTransport::SetFlagsAndClose(int flags) {
  AddClosingFlags(flags);
  Close();
}

void NetTransport::Abort() {
  {
    AutoLock lock(loadLock_);
    if (loader_) loader_->Abort();
  }
  {
    AutoLock lock(storeLock_);
    if (storer_) storer_->Abort();
  }
  closingFlags_.store(kClosingOwnSide);
}

void NetTransport::OnError(int code) {
  SetFlagsAndClose(0);
  QivLog::GetProcessLogger()->LogDebug("NetTransport::OnError type=%d", code);
}

int NetTransport::GetLocalName(std::string& text, std::uint32_t& port) const {
  text.clear();
  port = 0;
  return 0;
}

int NetTransport::GetPeerName(std::string& text, std::uint32_t& port) const {
  text.clear();
  port = 0;
  return 0;
}
