#include "messaging/AsyncSender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include <platform/last_error.h>

#include "messaging/AudioFrame.h"
#include "messaging/VideoFrame.h"
#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "runtime/SelectAllocator.h"

namespace {

constexpr const char* kDumpQueueValue = "AsyncSender.DumpQueue";
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kAboveNormalPriority = 1;

// The frames the sender looks into. A VideoFrameEx is a VideoFrame.
const VideoFrame* AsVideoFrame(const CNetObject* object) {
  return dynamic_cast<const VideoFrame*>(object);
}
const AudioFrame* AsAudioFrame(const CNetObject* object) {
  return dynamic_cast<const AudioFrame*>(object);
}

int ChannelOf(const VideoFrame& frame) {
  return frame.m_nChan;
}
// An audio frame's channel is its first number (value A).
int ChannelOf(const AudioFrame& frame) {
  return frame.valueA;
}
const std::string& NameOf(const VideoFrame& frame) {
  return frame.GetName();
}
std::uint32_t DataLengthOf(const VideoFrame& frame) {
  return frame.m_cbData;
}
std::uint64_t TimeMsOf(const VideoFrame& frame) {
  return frame.m_tssTime.ToFileTimeMs();
}

bool InChannel(int frameChannel, int channel) {
  return channel == 0 || frameChannel == channel;
}

// Queued frames of type Frame in the channel (0: in any).
template <typename Frame>
std::uint32_t CountFrames(const std::deque<NetObjectPtr>& queue, int channel) {
  return static_cast<std::uint32_t>(
      std::count_if(queue.begin(), queue.end(), [channel](const NetObjectPtr& object) {
        const auto* frame = dynamic_cast<const Frame*>(object.get());
        return frame != nullptr && InChannel(ChannelOf(*frame), channel);
      }));
}

// Whether a queue overflow also dumps the queue: the registry value as it was the first time it was
// needed in the process (-1: not read yet).
std::atomic<int> g_dumpQueue{-1};

int DumpQueueSetting() {
  const int known = g_dumpQueue.load();
  if (known >= 0) return known;
  const RegistryKey key(Quilm::kVideoSettingsKey, false, platform::KEY_READ);
  const int value = key.IsOpen() && key.QueryInt(kDumpQueueValue, 0) != 0 ? 1 : 0;
  // Two first overflows at once: the one that stored first decides for both.
  int expected = -1;
  return g_dumpQueue.compare_exchange_strong(expected, value) ? value : expected;
}

QivLog::CDebug* Logger() {
  return QivLog::GetProcessLogger();
}

std::uint64_t LocalNowMs() {
  TimeStamp now;
  now.SetLocalNow();
  return now.ToFileTimeMs();
}

}  // namespace

AsyncSender::AsyncSender(Sender* target, int) : target_(target) {}

AsyncSender::AsyncSender(Sender* target, CNetObject* first) : AsyncSender(target, 0) {
  Push(first, 0);
}

AsyncSender::~AsyncSender() {
  // Ends the thread first (on the thread itself this only marks it), so nothing sends from here on.
  RequestStop();
  stop_.Set();
  Thread::Stop(0);
  Flush();
  AutoLock targetGuard(targetLock_);
  target_.reset();
}

unsigned AsyncSender::LogAddress() const {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this));
}

void AsyncSender::SetTarget(Sender* target) {
  if (target == nullptr) return;
  AutoLock targetGuard(targetLock_);
  if (target == target_) return;
  target_ = target;  // a reference to the new target, the previous one released
}

void AsyncSender::Flush() {
  AutoLock queueGuard(queueLock_);
  if (QivLog::CDebug* logger = Logger()) {
    logger->LogInfo("[ASYNC][SENDER] Flushing queue Sender=0x%X, Queue=%d.", LogAddress(),
                    static_cast<int>(queue_.size()));
  }
  std::deque<NetObjectPtr> dropped;  // released under the queue lock
  dropped.swap(queue_);              // the queue gives its memory back
  notEmpty_.Reset();
}

int AsyncSender::Release() {
  {
    // Under the push lock: a push under way finishes first (its thread then deletes the object), and no
    // later push can start a thread on an object about to be deleted.
    AutoLock pushGuard(pushLock_);
    RequestStop();
    AutoLock queueGuard(queueLock_);
    Flush();
    stop_.Set();
  }
  return DeleteWhenStopped();
}

int AsyncSender::IsVideoQueueFull(int channel) {
  return CountVideoFrames(channel) > kFullVideoQueue ? 1 : 0;
}

int AsyncSender::Push(CNetObject* object, int atHead) {
  NetObjectPtr held(object, false);  // the caller's reference: queued, or dropped here
  if (!held) return 0;
  AutoLock pushGuard(pushLock_);
  if (IsStopRequested()) return 1;
  {
    AutoLock queueGuard(queueLock_);
    const std::size_t queued = queue_.size();
    if (queued >= kOverflowLength && queued % kOverflowStep == 0) DropOverflowingQueue(*held, queued);
    // The event is set whenever the queue holds objects, so only a push into an empty queue sets it.
    const bool wasEmpty = queue_.empty();
    if (atHead != 0) {
      queue_.push_front(std::move(held));
    } else {
      queue_.push_back(std::move(held));
    }
    if (wasEmpty) notEmpty_.Set();
  }
  // Failures to start are not reported: the objects stay queued until a later push starts the thread.
  if (Thread::IsRunning() == 0 && Create(CREATE_SUSPENDED, 0, "AsyncSender")) {
    SetPriority(kAboveNormalPriority);
    Resume();
  }
  return 1;
}

void AsyncSender::ForgetDumpQueueSetting() {
  g_dumpQueue.store(-1);
}

void AsyncSender::DropOverflowingQueue(const CNetObject& pushed, std::size_t queued) {
  if (QivLog::CDebug* logger = Logger()) {
    const std::string className(pushed.GetRuntimeClass().name);
    logger->LogWarning(
        "[ASYNC][SENDER] AsyncSender 0x%0x] queue size %d exceeds reasonable limits, %s. Queue overflow",
        LogAddress(), static_cast<int>(queued + 1), className.c_str());
  }
  if (DumpQueueSetting() != 0) DumpQueue();
  Flush();
}

void AsyncSender::DumpQueue() {
  QivLog::CDebug* logger = Logger();
  if (logger == nullptr) return;
  const unsigned address = LogAddress();
  logger->LogInfo("[ASYNC][SENDER] DMP START AsyncSender [0x%0x]", address);
  for (const NetObjectPtr& object : queue_) {
    if (const VideoFrame* video = AsVideoFrame(object.get())) {
      logger->LogInfo("[ASYNC][SENDER] DMP AsyncSender [0x%0x] VideoFrame slaveId=%s; chan=%d", address,
                      NameOf(*video).c_str(), ChannelOf(*video));
    } else if (const Msg* msg = AsMsg(object.get())) {
      const std::string className(msg->GetRuntimeClass().name);
      logger->LogInfo("[ASYNC][SENDER] DMP AsyncSender [0x%0x] %s %s|%s|%s", address, className.c_str(),
                      msg->GetObjType().c_str(), msg->GetObjId().c_str(), msg->GetAction().c_str());
    } else if (const AudioFrame* audio = AsAudioFrame(object.get())) {
      logger->LogDebug("[ASYNC][SENDER] DMP AsyncSender [0x%0x] AudioFrame chan=%d", address,
                       ChannelOf(*audio));
    }
  }
  logger->LogInfo("[ASYNC][SENDER] DMP END AsyncSender [0x%0x]", address);
}

int AsyncSender::Stop() {
  int running = 0;
  {
    AutoLock pushGuard(pushLock_);
    // Asked before the stop: once the stop is asked, the thread may end before Thread::Stop looks for it.
    running = Thread::IsRunning();
    RequestStop();
    stop_.Set();
  }
  const int stopped = Thread::Stop(0);
  return running != 0 ? 1 : stopped;
}

int AsyncSender::IsRunning() const {
  return Thread::IsRunning();
}

int AsyncSender::GetLastResult() const {
  return lastResult_.load();
}

int AsyncSender::Run() {
  // While no stop was asked and objects are queued the not-empty event is set: take the head without
  // waiting for it.
  NetObjectPtr object;
  if (!IsStopRequested()) object = TakeHead();
  if (!object) {
    const int signalled = platform::LocalEvent::WaitAny(stop_, notEmpty_, kInfinite);
    if (signalled == 0) {
      if (QivLog::CDebug* logger = Logger()) {
        logger->LogInfo("[ASYNC][SENDER] Stopping AsyncSender=0x%X.", LogAddress());
      }
      return 0;
    }
    if (signalled != 1) {
      const int error = platform::GetLastError();  // before anything else can change it
      if (QivLog::CDebug* logger = Logger()) {
        logger->LogErrorV("src\\ASender", 101, QivLog::BuildStamp(),
                          "[ASYNC][SENDER] Stopping AsyncSender=0x%X. Error code: %d.", LogAddress(), error);
      }
      return 0;
    }
    object = TakeHead();
  }
  if (object) {
    AutoLock targetGuard(targetLock_);
    lastResult_.store(target_ ? target_->Send(object.get()) : 0);
  }
  return 1;
}

NetObjectPtr AsyncSender::TakeHead() {
  AutoLock queueGuard(queueLock_);
  NetObjectPtr object;
  if (!queue_.empty()) {
    object = std::move(queue_.front());
    queue_.pop_front();
  }
  if (queue_.empty()) notEmpty_.Reset();
  return object;
}

std::uint32_t AsyncSender::CountAudioFrames(int channel) {
  AutoLock queueGuard(queueLock_);
  return CountFrames<AudioFrame>(queue_, channel);
}

std::uint32_t AsyncSender::CountVideoFrames(int channel) {
  AutoLock queueGuard(queueLock_);
  return CountFrames<VideoFrame>(queue_, channel);
}

int AsyncSender::GetVideoTimeRange(int channel, std::uint64_t& first, std::uint64_t& last) {
  AutoLock queueGuard(queueLock_);
  first = 0;
  last = 0;
  bool found = false;
  for (const NetObjectPtr& object : queue_) {
    const VideoFrame* video = AsVideoFrame(object.get());
    // Exactly this channel: 0 is a channel here, not "all".
    if (video == nullptr || ChannelOf(*video) != channel) continue;
    last = TimeMsOf(*video);
    if (!found) first = last;
    found = true;
  }
  return found ? 1 : 0;
}

std::int64_t AsyncSender::GetQueuedVideoBits(int channel) {
  AutoLock queueGuard(queueLock_);
  std::int64_t bytes = 0;
  for (const NetObjectPtr& object : queue_) {
    const VideoFrame* video = AsVideoFrame(object.get());
    if (video != nullptr && InChannel(ChannelOf(*video), channel)) bytes += DataLengthOf(*video);
  }
  return bytes * 8;
}

int AsyncSender::GetQueueLength() {
  AutoLock queueGuard(queueLock_);
  return static_cast<int>(queue_.size());
}

std::uint64_t AsyncSender::MeterClockMs() const {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

std::uint64_t AsyncSender::StartRateMeter(int limit) {
  rateLimit_.store(limit);
  meterBytes_.store(0);
  meterClockStart_.store(MeterClockMs() - 1);
  meterStarted_.store(true);
  return LocalNowMs() - 1;
}

std::int64_t AsyncSender::GetRate() {
  if (!meterStarted_.load()) return 0;
  // The span never falls below 1 ms, whatever the clock does.
  std::int64_t span = static_cast<std::int64_t>(MeterClockMs() - meterClockStart_.load());
  if (span < 1) span = 1;
  // Bytes per second without forming bytes * 1000, which could overflow.
  const std::int64_t bytes = meterBytes_.load();
  return bytes / span * 1000 + bytes % span * 1000 / span;
}

bool AsyncSender::IsChannelRegistered(int channel) const {
  return registeredChannels_.count(channel) != 0;
}

void AsyncSender::AddChannel(int channel) {
  std::lock_guard<std::mutex> guard(channelLock_);
  registeredChannels_.insert(channel);
  channelTimes_.erase(channel);
}

void AsyncSender::RemoveChannel(int channel) {
  std::lock_guard<std::mutex> guard(channelLock_);
  registeredChannels_.erase(channel);
  channelTimes_.erase(channel);
}

int AsyncSender::CanSend(int channel) {
  const int limit = rateLimit_.load();
  if (limit != 0 && GetRate() > limit) return 0;
  std::lock_guard<std::mutex> guard(channelLock_);
  if (!IsChannelRegistered(channel)) return 1;
  const auto own = channelTimes_.find(channel);
  if (own == channelTimes_.end() || own->second == 0) return 1;
  for (const auto& [other, time] : channelTimes_) {
    // The channel with the oldest pending frame goes first; channel 0 takes no part.
    if (other != 0 && other != channel && IsChannelRegistered(other) && time < own->second) return 0;
  }
  return 1;
}

int AsyncSender::PushVideoFrame(VideoFrame* frame) {
  if (frame == nullptr) return 0;
  VideoFramePtr held(frame, false);  // the caller's reference, handed on to Push
  const std::uint64_t time = TimeMsOf(*frame);
  {
    std::lock_guard<std::mutex> guard(channelLock_);
    if (IsChannelRegistered(ChannelOf(*frame))) channelTimes_[ChannelOf(*frame)] = time;
  }
  meterBytes_.fetch_add(static_cast<std::int64_t>(DataLengthOf(*frame)) + kFrameOverheadBytes);
  return Push(held.detach(), 0);
}

void AsyncSender::SetChannelTime(VideoFrame* frame) {
  if (frame == nullptr) return;
  const std::uint64_t time = TimeMsOf(*frame);
  std::lock_guard<std::mutex> guard(channelLock_);
  channelTimes_[ChannelOf(*frame)] = time;
}

void AsyncSender::GetMsg(Msg& out) {
  AutoLock messageGuard(msgLock_);
  out = userMsg_;
}

void AsyncSender::SetMsg(const Msg& msg) {
  AutoLock messageGuard(msgLock_);
  userMsg_ = msg;
}
