#pragma once
// AsyncSender: a queue and a thread in front of a Sender. A producer pushes an object and returns at once;
// the sender's thread ("AsyncSender", started by the first push) takes the objects out in order and hands
// each to the target's Send, so a slow channel never blocks a producer. Failed sends are not retried: the
// failure shows only in GetLastResult.
//
// The queue is bounded: a push that finds 4000 objects queued logs a warning, optionally dumps the queue
// (registry value "AsyncSender.DumpQueue", read once per process) and drops everything queued before
// adding its own object.
//
// Life: created -> running (first push) -> stopped (Stop; later pushes are dropped) -> released (Release:
// queue dropped, the object deleted by its thread, or at once when none runs). A stop and a release take
// the push lock, so no push can start a thread once either has begun.
//
// Locks: push, then queue. Run takes the queue lock and the target lock one after the other, never
// together; the channel lock and the message lock are taken alone. The rate meter is lock-free and
// measured on a steady clock, so a wall clock set back never gives a negative or zero time span.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <platform/local_event.h>

#include "messaging/CountedHandles.h"
#include "messaging/IAsyncSender.h"
#include "messaging/Msg.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

class AsyncSender : public Thread, public virtual IAsyncSender {
 public:
  // A push that finds this many objects queued (or a multiple of kOverflowStep above it) drops the queue.
  static constexpr std::size_t kOverflowLength = 4000;
  static constexpr std::size_t kOverflowStep = 100;
  // IsVideoQueueFull answers 1 above this many frames of a channel.
  static constexpr std::uint32_t kFullVideoQueue = 50;
  // Bytes the meter adds to a video frame's data length.
  static constexpr std::int64_t kFrameOverheadBytes = 136;

  // Holds a reference to the target (null: every send answers 0). The int has no effect.
  AsyncSender(Sender* target, int unused);
  // The same, then pushes `first` at the tail, which starts the thread.
  AsyncSender(Sender* target, CNetObject* first);
  ~AsyncSender() override;

  // The dump setting is read at the first overflow of the process and kept. This forgets it, so the next
  // overflow reads it again as the first one does: for tests, which change it within one process.
  static void ForgetDumpQueueSetting();

  // Replaces the target (a null pointer or the current target changes nothing); waits for a send under way.
  virtual void SetTarget(Sender* target);

  void Flush() override;
  int Release() override;
  int IsVideoQueueFull(int channel) override;
  int Push(CNetObject* object, int atHead) override;
  int Stop() override;
  int IsRunning() const override;
  int GetLastResult() const override;
  std::uint32_t CountAudioFrames(int channel) override;
  int GetVideoTimeRange(int channel, std::uint64_t& first, std::uint64_t& last) override;
  std::uint32_t CountVideoFrames(int channel) override;
  std::int64_t GetQueuedVideoBits(int channel) override;
  int GetQueueLength() override;
  std::uint64_t StartRateMeter(int limit) override;
  std::int64_t GetRate() override;
  void AddChannel(int channel) override;
  void RemoveChannel(int channel) override;
  int CanSend(int channel) override;
  int PushVideoFrame(VideoFrame* frame) override;
  void SetChannelTime(VideoFrame* frame) override;
  void GetMsg(Msg& out) override;
  void SetMsg(const Msg& msg) override;

 protected:
  // One step of the thread: waits for the stop or for work, sends one object.
  int Run() override;
  // Milliseconds of a steady clock, for the rate meter.
  virtual std::uint64_t MeterClockMs() const;

 private:
  // The sender's address as the log lines show it.
  unsigned LogAddress() const;
  // Warning, optional dump and flush of a push that finds `queued` objects; under the push and queue locks.
  void DropOverflowingQueue(const CNetObject& pushed, std::size_t queued);
  void DumpQueue();
  // Takes the head object out of the queue (null when empty), resetting the not-empty event once empty.
  NetObjectPtr TakeHead();
  bool IsChannelRegistered(int channel) const;  // under the channel lock

  platform::LocalEvent notEmpty_{true, false};
  platform::LocalEvent stop_{true, false};
  qivmisc::CriticalSection queueLock_;
  qivmisc::CriticalSection targetLock_;
  qivmisc::CriticalSection pushLock_;
  qivmisc::CriticalSection msgLock_;
  SenderPtr target_;
  std::atomic<int> lastResult_{0};
  std::deque<NetObjectPtr> queue_;

  std::atomic<int> rateLimit_{0};
  std::atomic<std::uint64_t> meterClockStart_{0};  // MeterClockMs at the start, minus 1
  std::atomic<bool> meterStarted_{false};
  std::atomic<std::int64_t> meterBytes_{0};

  mutable std::mutex channelLock_;
  std::unordered_set<int> registeredChannels_;
  std::unordered_map<int, std::uint64_t> channelTimes_;

  Msg userMsg_;
};
