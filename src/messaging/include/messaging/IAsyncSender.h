#pragma once
// IAsyncSender: the operations of the asynchronous sender (AsyncSender), a queue and a thread of its own in
// front of a Sender, with the bookkeeping a sender of media frames needs: per-channel counts of the queued
// frames, a throughput meter with an optional limit, and a fairness test between channels.
#include <cstdint>

class CNetObject;
class Msg;
class VideoFrame;

class IAsyncSender {
 public:
  // Drops the queue and releases the target.
  virtual ~IAsyncSender() = default;

  // Releases every queued object.
  virtual void Flush() = 0;
  // Stops the sender, drops its queue and hands the object to its thread for deletion (at once when no
  // thread runs). The caller must not use the object afterwards.
  virtual int Release() = 0;
  // 1 when more than 50 video frames of the channel are queued.
  virtual int IsVideoQueueFull(int channel) = 0;
  // Queues the object at the head or the tail, taking over the caller's reference, and starts the thread
  // on the first push. After a stop the object is released at once. 1, or 0 for a null object.
  virtual int Push(CNetObject* object, int atHead) = 0;
  // Ends the thread; later pushes are dropped. The answer of the thread's stop (0 when none ran).
  virtual int Stop() = 0;
  virtual int IsRunning() const = 0;
  // What the target answered for the last object the thread sent (0 without a target).
  virtual int GetLastResult() const = 0;
  // Queued audio (video) frames of the channel; channel 0 counts them all.
  virtual std::uint32_t CountAudioFrames(int channel) = 0;
  // Times (milliseconds since 1601) of the first and the last queued video frame of exactly this channel:
  // 1, or 0 with both times 0 when there is none.
  virtual int GetVideoTimeRange(int channel, std::uint64_t& first, std::uint64_t& last) = 0;
  virtual std::uint32_t CountVideoFrames(int channel) = 0;
  // 8 times the data lengths of the queued video frames of the channel (channel 0: of all).
  virtual std::int64_t GetQueuedVideoBits(int channel) = 0;
  virtual int GetQueueLength() = 0;
  // Restarts the meter with a limit in bytes per second (0: none); answers the meter's start time.
  virtual std::uint64_t StartRateMeter(int limit) = 0;
  // Bytes per second of the video frames pushed since the meter started.
  virtual std::int64_t GetRate() = 0;
  // Takes part in (or leaves) the fairness test; either way the channel's noted time is forgotten.
  virtual void AddChannel(int channel) = 0;
  virtual void RemoveChannel(int channel) = 0;
  // 0 while the rate is above the limit, or while another registered channel (not 0) has an older noted
  // frame than this registered channel; else 1.
  virtual int CanSend(int channel) = 0;
  // Notes the frame's time for its registered channel, adds it to the meter and pushes it at the tail.
  virtual int PushVideoFrame(VideoFrame* frame) = 0;
  // Notes the frame's time for its channel, registered or not.
  virtual void SetChannelTime(VideoFrame* frame) = 0;
  // A message the user keeps with the sender, copied in and out whole.
  virtual void GetMsg(Msg& out) = 0;
  virtual void SetMsg(const Msg& msg) = 0;
};
