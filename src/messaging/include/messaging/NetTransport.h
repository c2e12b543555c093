#pragma once
// NetTransport: the object channel. Net objects travel back to back over a byte stream in the object stream
// form, each with its full class header (the archive's tables are reset after every object). Sends go into
// a storing archive under a timed send gate and reach the stream when its buffer fills or when the flusher
// thread flushes it; the reading thread reads and delivers every object to the receiver. Every stream or
// archive failure becomes one of the error codes below, closes the channel and, unless this side closed it,
// is reported to the receiver as a loss.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <platform/archive.h>
#include <platform/local_event.h>

#include "messaging/ObjectSource.h"
#include "messaging/Receiver.h"
#include "messaging/Sender.h"
#include "runtime/CriticalSection.h"
#include "runtime/RecursiveMutex.h"
#include "runtime/Thread.h"

class NetTransport : public Sender, public ObjectSource {
 public:
  enum ErrorCode {
    kOutOfMemory = 11001,
    kEndOfStream = 11002,
    kInvalidStream = 11003,
    kStreamError = 11004,
    kArchiveError = 11005,
    kBadStreamContent = 11006,
  };
  // Closing flag: the channel is being closed by its own side, so the failures this causes are no loss.
  static constexpr int kClosingOwnSide = 1;
  static constexpr std::size_t kArchiveBufferSize = 4096;
  static constexpr int kDefaultFlushPeriodMs = 10;
  static constexpr std::uint32_t kFlusherStackSize = 65536;

  // The flusher thread: flushes the storing archive at once, and then at every tick of the flush period
  // counted from its creation while bytes are buffered. While nothing is buffered it sleeps, so an idle
  // channel costs no processor time; a send that wakes it goes out at the next tick it would have had
  // awake (half a period later on average, never a whole period after the send).
  class CArchiveFlusher : public Thread {
   public:
    explicit CArchiveFlusher(NetTransport& channel);
    ~CArchiveFlusher() override;
    // Asks the thread to end and wakes it.
    void RequestEnd();
    int GetPeriod() const { return periodMs_; }
    // The time from `sinceStart` (time since the first tick) to the next tick after it; a moment on a tick
    // waits for the following one. `period` must be positive.
    static std::chrono::nanoseconds UntilNextTick(std::chrono::nanoseconds sinceStart,
                                                  std::chrono::nanoseconds period);

   protected:
    int Run() override;
    void Wait() override;

   private:
    NetTransport& channel_;
    platform::LocalEvent end_{true, false};
    int periodMs_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  };

  // `sendGateLimit`: how long a send waits for the send gate.
  explicit NetTransport(
      std::chrono::milliseconds sendGateLimit = qivmisc::RecursiveMutex::kDefaultTimedLockLimit);
  ~NetTransport() override;

  // Builds both archives on `file` and starts the flusher: 1 on success. The file must outlive the archives.
  int Attach(platform::ArchiveStream* file);
  // Writes one object into the storing archive: 1 when it was written (it may still be buffered), else 0.
  int Send(CNetObject* object) override;
  // Reads and delivers at least one object, then every object whose bytes are already buffered. 0 when
  // reading should stop.
  int ReceivePending();
  // Hands the storing archive's buffered bytes to the stream: 1, or 0 without an archive or on failure
  // (recorded; the next send raises it).
  int Flush();

  virtual void Close();
  virtual void SetFlagsAndClose(int flags);
  virtual void Abort();
  virtual void OnError(int code);
  std::string GetTransportId() const override { return std::string(); }
  virtual int GetLocalName(std::string& text, std::uint32_t& port) const;
  virtual int GetPeerName(std::string& text, std::uint32_t& port) const;

  // The receiver of the objects read; a plain link set before reading starts.
  void SetReceiver(Receiver* receiver) { receiver_ = receiver; }
  Receiver* GetReceiver() const { return receiver_; }
  int GetClosingFlags() const { return closingFlags_.load(); }
  // Whether both archives exist (attached and not closed).
  bool IsAttached() const;
  // Raw mode: objects travel as their bare bodies, without class header, and every object read is an Event.
  // Set before the channel is attached; off by default.
  void SetRaw(bool raw) { raw_ = raw; }
  bool IsRaw() const { return raw_; }

  // The error code of the exception being handled.
  static int ErrorCodeOf(std::exception_ptr error);

 protected:
  void AddClosingFlags(int flags) { closingFlags_.fetch_or(flags); }
  // Flushes what the storing archive buffers, waiting at most `limit` for the send gate; for a close by
  // this side, so that the last objects sent still reach the peer.
  void FlushBeforeClose(std::chrono::milliseconds limit);
  // Hook around FlushBeforeClose: the stream may bound its writes by the same deadline.
  virtual void BoundWrites(std::chrono::milliseconds) {}
  // Ends the channel after a failed attach or open, with no lock held: running out of memory goes through
  // OnError, anything else closes.
  void EndAfterFailure(int code);
  // Called on the flusher's thread when a flush failed (the flusher then ends). The channel may not be closed
  // from there (closing waits for the flusher); a stream makes its reading side fail instead, so the loss is
  // reported at once rather than at the next send.
  virtual void OnFlushFailed() {}

  qivmisc::CriticalSection disconnectLock_;

 private:
  // Tells the receiver once that the stream was lost, unless this side closed the channel.
  void ReportLoss();
  void StopFlusher();

  std::atomic<int> closingFlags_{0};
  mutable qivmisc::CriticalSection loadLock_;
  mutable qivmisc::RecursiveMutex storeLock_;
  Receiver* receiver_ = nullptr;
  std::unique_ptr<platform::Archive> loader_;
  std::unique_ptr<platform::Archive> storer_;
  std::atomic<int> flushError_{0};
  std::unique_ptr<CArchiveFlusher> flusher_;
  qivmisc::CriticalSection flusherLock_;
  // Set by a send that put bytes into the storing archive (under the store lock), cleared by a flush; the
  // first such send wakes the flusher.
  std::atomic<bool> buffered_{false};
  platform::LocalEvent flushWake_{false, false};
  bool raw_ = false;
  std::atomic<bool> lossReported_{false};
};
