// The asynchronous sender: order and targets, the queue bound and its dump, stop and release (also racing
// pushes), the rate meter and the fairness test between channels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "messaging/AsyncSender.h"
#include "messaging/AudioFrame.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/NetFactories.h"
#include "messaging/VideoFrame.h"
#include "messaging/VideoFrameEx.h"
#include "registry_snapshot.h"
#include "runtime/RegistryKey.h"
#include "runtime/TimeStamp.h"
#include "tracked_object.h"
#include "wait_until.h"

namespace {

using relio::test::LogCapture;
using relio::test::TrackedObject;
using relio::test::WaitUntil;

// A target that records the numbers of the objects it is given and can hold the sender's thread inside
// Send until the test opens its gate. It answers 100 + the object's number.
class GateSender : public Sender {
 public:
  int Send(CNetObject* object) override {
    std::unique_lock<std::mutex> guard(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
    const auto* tracked = dynamic_cast<const TrackedObject*>(object);
    const int number = tracked != nullptr ? tracked->Number() : -1;
    sent_.push_back(number);
    return 100 + number;
  }

  void Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Waits until the thread has entered Send `count` times in all.
  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return entered_ >= count; });
  }
  std::vector<int> Sent() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int entered_ = 0;
  std::vector<int> sent_;
};

// Pixels the test frames point at without owning them.
const std::vector<std::uint8_t> kPixels(4096);

TimeStamp AtSecond(int second) {
  return TimeStamp(13, 12, 2026, 10, 0, static_cast<std::uint16_t>(second));
}

template <typename Frame = VideoFrame>
Frame* Video(int channel, std::uint32_t length, int second, const char* name = "cam") {
  auto* frame = new Frame(name, channel, kPixels.data(), 0, length, -1, -1, 0);
  frame->m_tssTime = AtSecond(second);
  return frame;
}

AudioFrame* Audio(int channel) {
  return new AudioFrame(channel, 0, 0, nullptr);
}

// Every case starts as the first of a process: the registry as it was and the dump setting not read yet.
class AsyncSenderTest : public ::testing::Test {
 protected:
  AsyncSenderTest() { AsyncSender::ForgetDumpQueueSetting(); }
  ~AsyncSenderTest() override {
    target_->Open();
    target_->Release();
    AsyncSender::ForgetDumpQueueSetting();
  }

  TrackedObject* Object(int number) { return new TrackedObject(live_, number); }
  // Pushes `count` objects numbered from `first` at the tail.
  void PushNumbers(IAsyncSender& sender, int first, int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(sender.Push(Object(first + i), 0), 1);
  }
  // The sender holds the target's only other reference: it is gone once the count is back to 1.
  bool WaitSenderDeleted() {
    return WaitUntil([this] { return target_->GetRefCount() == 1; });
  }
  bool WaitLive(int count) {
    return WaitUntil([&] { return live_.load() == count; });
  }

  relio::test::RegistrySnapshot registry_;
  std::atomic<int> live_{0};
  GateSender* target_ = new GateSender;
};

TEST_F(AsyncSenderTest, SendsInOrderAndAnAtHeadPushGoesFirst) {
  auto* sender = new AsyncSender(target_, 0);
  EXPECT_EQ(target_->GetRefCount(), 2);
  EXPECT_EQ(sender->IsRunning(), 0);
  target_->Close();
  PushNumbers(*sender, 1, 1);
  EXPECT_EQ(sender->IsRunning(), 1);
  ASSERT_TRUE(target_->WaitEntered(1));
  PushNumbers(*sender, 2, 2);
  EXPECT_EQ(sender->Push(Object(4), 1), 1);
  EXPECT_EQ(sender->GetQueueLength(), 3);
  target_->Open();
  ASSERT_TRUE(WaitLive(0));
  EXPECT_EQ(target_->Sent(), (std::vector<int>{1, 4, 2, 3}));
  EXPECT_EQ(sender->GetLastResult(), 103);
  EXPECT_EQ(sender->GetQueueLength(), 0);
  sender->Release();
  EXPECT_TRUE(WaitSenderDeleted());
}

TEST_F(AsyncSenderTest, SecondConstructorSendsTheFirstObjectAtOnce) {
  auto* sender = new AsyncSender(target_, Object(9));
  ASSERT_TRUE(WaitLive(0));
  EXPECT_EQ(target_->Sent(), std::vector<int>{9});
  EXPECT_EQ(sender->GetLastResult(), 109);
  sender->Release();
  EXPECT_TRUE(WaitSenderDeleted());
}

TEST_F(AsyncSenderTest, WithoutTargetSendsAnswerZeroUntilATargetIsSet) {
  auto* sender = new AsyncSender(nullptr, 0);
  PushNumbers(*sender, 1, 3);
  ASSERT_TRUE(WaitLive(0));
  EXPECT_EQ(sender->GetLastResult(), 0);

  sender->SetTarget(target_);
  EXPECT_EQ(target_->GetRefCount(), 2);
  sender->SetTarget(target_);  // the current target: no second reference
  sender->SetTarget(nullptr);  // ignored
  EXPECT_EQ(target_->GetRefCount(), 2);
  PushNumbers(*sender, 7, 1);
  ASSERT_TRUE(WaitLive(0));
  EXPECT_EQ(target_->Sent(), std::vector<int>{7});
  EXPECT_EQ(sender->GetLastResult(), 107);

  auto* other = new GateSender;
  sender->SetTarget(other);
  EXPECT_EQ(target_->GetRefCount(), 1);  // the old target was released
  sender->Release();
  EXPECT_TRUE(WaitUntil([&] { return other->GetRefCount() == 1; }));
  other->Release();
}

TEST_F(AsyncSenderTest, NullPushIsRefused) {
  auto* sender = new AsyncSender(target_, 0);
  EXPECT_EQ(sender->Push(nullptr, 0), 0);
  EXPECT_EQ(sender->IsRunning(), 0);
  EXPECT_EQ(sender->Release(), 1);  // no thread: deleted at once
  EXPECT_EQ(target_->GetRefCount(), 1);
}

// With the thread held in a send and 4000 objects queued, the next push drops them all.
TEST_F(AsyncSenderTest, OverflowDropsTheWholeQueueAndKeepsThePushedObject) {
  LogCapture log;
  auto* sender = new AsyncSender(target_, 0);
  target_->Close();
  PushNumbers(*sender, 0, 1);
  ASSERT_TRUE(target_->WaitEntered(1));
  PushNumbers(*sender, 1, 3999);
  EXPECT_EQ(sender->GetQueueLength(), 3999);
  EXPECT_EQ(log.Count("Queue overflow"), 0);
  PushNumbers(*sender, 4000, 1);
  EXPECT_EQ(sender->GetQueueLength(), 4000);
  EXPECT_EQ(log.Count("Queue overflow"), 0);

  EXPECT_EQ(sender->Push(new Event("T", "1", "A"), 0), 1);
  EXPECT_EQ(sender->GetQueueLength(), 1);
  EXPECT_EQ(live_.load(), 1);  // only the object inside the send is left
  EXPECT_EQ(log.Count("queue size 4001 exceeds reasonable limits, Event. Queue overflow"), 1);
  EXPECT_EQ(log.Count("Flushing queue Sender=0x"), 1);
  EXPECT_EQ(log.Count("Queue=4000."), 1);
  EXPECT_EQ(log.Count("DMP"), 0);  // no dump unless asked for

  target_->Open();
  ASSERT_TRUE(WaitUntil([&] { return target_->Sent().size() == 2; }));
  EXPECT_EQ(target_->Sent(), (std::vector<int>{0, -1}));
  sender->Release();
  EXPECT_TRUE(WaitSenderDeleted());
}

TEST_F(AsyncSenderTest, OverflowDumpFollowsTheSettingReadOnce) {
  RegistryKey settings("SOFTWARE\\Qiv\\Vantorel\\Video", true);
  ASSERT_TRUE(settings.WriteString("AsyncSender.DumpQueue", "1"));
  LogCapture log;
  auto* sender = new AsyncSender(target_, 0);
  target_->Close();
  PushNumbers(*sender, 0, 1);
  ASSERT_TRUE(target_->WaitEntered(1));
  ASSERT_EQ(sender->Push(new Event("EVT", "7", "ON"), 0), 1);
  ASSERT_EQ(sender->Push(new Msg("MSG", "8", "OFF"), 0), 1);
  ASSERT_EQ(sender->Push(Video(3, 10, 0, "cam7"), 0), 1);
  ASSERT_EQ(sender->Push(Audio(2), 0), 1);
  PushNumbers(*sender, 1, 3996);  // bare net objects give no dump line
  ASSERT_EQ(sender->GetQueueLength(), 4000);

  PushNumbers(*sender, 5000, 1);
  EXPECT_EQ(log.Count("] DMP START AsyncSender [0x"), 1);
  EXPECT_EQ(log.Count("] Event EVT|7|ON"), 1);
  EXPECT_EQ(log.Count("] Msg MSG|8|OFF"), 1);
  EXPECT_EQ(log.Count("] VideoFrame slaveId=cam7; chan=3"), 1);
  EXPECT_EQ(log.Count("] AudioFrame chan=2"), 1);
  EXPECT_EQ(log.Count("DMP AsyncSender"), 4);
  EXPECT_EQ(log.Count("] DMP END AsyncSender [0x"), 1);
  EXPECT_EQ(sender->GetQueueLength(), 1);

  // Switching the dump off later in the process changes nothing.
  ASSERT_TRUE(settings.WriteString("AsyncSender.DumpQueue", "0"));
  PushNumbers(*sender, 1, 3999);
  ASSERT_EQ(sender->GetQueueLength(), 4000);
  PushNumbers(*sender, 6000, 1);
  EXPECT_EQ(log.Count("DMP START"), 2);
  EXPECT_EQ(log.Count("DMP END"), 2);
  sender->Release();
  target_->Open();
  EXPECT_TRUE(WaitSenderDeleted());
}

TEST_F(AsyncSenderTest, PushesAfterAStopAreReleasedAtOnce) {
  auto* sender = new AsyncSender(target_, 0);
  PushNumbers(*sender, 1, 1);
  ASSERT_TRUE(WaitLive(0));
  EXPECT_EQ(sender->Stop(), 1);
  EXPECT_EQ(sender->IsRunning(), 0);
  EXPECT_EQ(sender->Push(Object(2), 0), 1);
  EXPECT_EQ(live_.load(), 0);
  EXPECT_EQ(sender->GetQueueLength(), 0);
  EXPECT_EQ(sender->IsRunning(), 0);  // no new thread
  EXPECT_EQ(target_->Sent(), std::vector<int>{1});
  EXPECT_EQ(sender->Release(), 1);
  EXPECT_EQ(target_->GetRefCount(), 1);
}

TEST_F(AsyncSenderTest, StopBeforeTheFirstPushStartsNoThread) {
  auto* sender = new AsyncSender(target_, 0);
  EXPECT_EQ(sender->Stop(), 0);
  EXPECT_EQ(sender->Push(Object(1), 0), 1);
  EXPECT_EQ(live_.load(), 0);
  EXPECT_EQ(sender->IsRunning(), 0);
  EXPECT_EQ(sender->Release(), 1);
}

TEST_F(AsyncSenderTest, ReleaseDropsTheQueueAndTheThreadDeletesTheSenderAfterItsSend) {
  auto* sender = new AsyncSender(target_, 0);
  target_->Close();
  PushNumbers(*sender, 0, 5);
  ASSERT_TRUE(target_->WaitEntered(1));
  EXPECT_EQ(sender->Release(), 0);  // a thread runs: it deletes the sender
  EXPECT_EQ(live_.load(), 1);       // the four queued objects are gone, the one in the send is not
  EXPECT_EQ(target_->GetRefCount(), 2);
  target_->Open();
  EXPECT_TRUE(WaitSenderDeleted());
  EXPECT_EQ(live_.load(), 0);
  EXPECT_EQ(target_->Sent(), std::vector<int>{0});
}

// Pushes racing a release while the thread is held in a send: every object is either dropped by the
// release or by the stop, none is sent, no thread is started again, and the thread deletes the sender
// once its send returns. The sanitizers see any use after the deletion.
TEST_F(AsyncSenderTest, PushesRacingAReleaseAreDroppedAndNothingOutlivesTheSender) {
  constexpr int kPushers = 4;
  constexpr int kPerPusher = 200;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto* sender = new AsyncSender(target_, 0);
    target_->Close();
    PushNumbers(*sender, 0, 1);
    ASSERT_TRUE(target_->WaitEntered(round + 1));
    std::atomic<bool> go{false};
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p) {
      pushers.emplace_back([&, p] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kPerPusher; ++i) EXPECT_EQ(sender->Push(Object(1000 * (p + 1) + i), 0), 1);
      });
    }
    go = true;
    EXPECT_EQ(sender->Release(), 0);
    for (auto& pusher : pushers) pusher.join();
    EXPECT_EQ(live_.load(), 1);
    target_->Open();
    ASSERT_TRUE(WaitSenderDeleted());
    EXPECT_EQ(live_.load(), 0);
  }
  EXPECT_EQ(target_->Sent(), std::vector<int>(20, 0));
}

// The factory's handle ends the sender with Release: the owner does not wait for a send under way, the
// queue goes at once, and the thread deletes the sender when the send returns.
TEST_F(AsyncSenderTest, FactoryHandlesEndTheSenderThroughItsRelease) {
  {
    AsyncSenderPtr sender = NewAsyncSender(target_, 0);
    const AsyncSenderPtr copy = sender;
    target_->Close();
    PushNumbers(*sender, 0, 4);
    ASSERT_TRUE(target_->WaitEntered(1));
  }
  EXPECT_EQ(live_.load(), 1);
  target_->Open();
  ASSERT_TRUE(WaitSenderDeleted());
  EXPECT_EQ(live_.load(), 0);

  {
    const AsyncSenderPtr sender = NewAsyncSender(target_, Object(5));
    ASSERT_TRUE(WaitLive(0));
    EXPECT_EQ(sender->GetLastResult(), 105);
  }
  ASSERT_TRUE(WaitSenderDeleted());

  auto* existing = new AsyncSender(target_, 0);
  {
    const AsyncSenderPtr wrapped = NewAsyncSender(existing);
    EXPECT_EQ(wrapped.get(), static_cast<IAsyncSender*>(existing));
  }
  EXPECT_EQ(target_->GetRefCount(), 1);  // never started: deleted at once
}

TEST_F(AsyncSenderTest, UserMessageIsCopiedInAndOutWhole) {
  auto* sender = new AsyncSender(target_, 0);
  Msg empty;
  sender->GetMsg(empty);
  EXPECT_TRUE(empty.IsEqual(Msg()));
  Event stored("SLAVE", "x", "CONNECTED", "a<1>,b<2>");
  sender->SetMsg(stored);
  stored.SetParam("a", "changed");  // the sender keeps its own copy
  Event out("other", "y", "z", "c<3>");
  sender->GetMsg(out);
  EXPECT_TRUE(out.IsEqual(Event("SLAVE", "x", "CONNECTED", "a<1>,b<2>")));
  EXPECT_EQ(out.GetRuntimeClass().name, "Event");  // assignment keeps the class of the out message
  sender->Release();
}

// The meter on a clock the test moves.
class ClockedSender : public AsyncSender {
 public:
  using AsyncSender::AsyncSender;
  std::atomic<std::uint64_t> now{1'000'000};

 protected:
  std::uint64_t MeterClockMs() const override { return now.load(); }
};

TEST_F(AsyncSenderTest, RateNeverDividesByZeroOrANegativeSpan) {
  auto* sender = new ClockedSender(target_, 0);
  EXPECT_EQ(sender->GetRate(), 0);  // not started
  sender->StartRateMeter(0);
  EXPECT_EQ(sender->GetRate(), 0);
  sender->now = 500;  // the clock stepped back before the start
  EXPECT_EQ(sender->GetRate(), 0);
  PushNumbers(*sender, 1, 3);  // plain pushes are not metered
  EXPECT_EQ(sender->GetRate(), 0);
  EXPECT_EQ(sender->CanSend(1), 1);
  sender->Release();
  EXPECT_TRUE(WaitSenderDeleted());
}

// What the queue holds, per channel: channel 0 means "all" for the counts and bits but is a channel of its
// own for the time range.
TEST_F(AsyncSenderTest, QueuedFramesAreCountedPerChannel) {
  auto* sender = new AsyncSender(target_, 0);
  target_->Close();
  PushNumbers(*sender, 0, 1);
  ASSERT_TRUE(target_->WaitEntered(1));
  sender->Push(Video(1, 100, 10), 0);
  sender->Push(Video(2, 200, 11), 0);
  sender->Push(Video(0, 300, 12), 0);
  sender->Push(Audio(1), 0);
  sender->Push(Video(1, 400, 13), 0);
  sender->Push(Audio(2), 0);
  sender->Push(Video<VideoFrameEx>(1, 500, 14), 0);
  sender->Push(new Msg("T", "1", "A"), 0);
  ASSERT_EQ(sender->GetQueueLength(), 8);

  struct Expected {
    int channel;
    std::uint32_t video;
    std::uint32_t audio;
    std::int64_t bits;
    int hasRange;
    int firstSecond;
    int lastSecond;
  };
  const Expected cases[] = {
      {0, 5, 2, 8 * 1500, 1, 12, 12},
      {1, 3, 1, 8 * 1000, 1, 10, 14},
      {2, 1, 1, 8 * 200, 1, 11, 11},
      {3, 0, 0, 0, 0, 0, 0},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE("channel " + std::to_string(e.channel));
    EXPECT_EQ(sender->CountVideoFrames(e.channel), e.video);
    EXPECT_EQ(sender->CountAudioFrames(e.channel), e.audio);
    EXPECT_EQ(sender->GetQueuedVideoBits(e.channel), e.bits);
    std::uint64_t first = 99;
    std::uint64_t last = 99;
    EXPECT_EQ(sender->GetVideoTimeRange(e.channel, first, last), e.hasRange);
    EXPECT_EQ(first, e.hasRange ? AtSecond(e.firstSecond).ToFileTimeMs() : 0u);
    EXPECT_EQ(last, e.hasRange ? AtSecond(e.lastSecond).ToFileTimeMs() : 0u);
  }
  sender->Release();
  target_->Open();
  EXPECT_TRUE(WaitSenderDeleted());
}

TEST_F(AsyncSenderTest, VideoQueueIsFullAboveFiftyFramesOfTheChannel) {
  auto* sender = new AsyncSender(target_, 0);
  target_->Close();
  PushNumbers(*sender, 0, 1);
  ASSERT_TRUE(target_->WaitEntered(1));
  for (int i = 0; i < 50; ++i) sender->Push(Video(4, 0, 0), 0);
  sender->Push(Video(5, 0, 0), 0);
  EXPECT_EQ(sender->IsVideoQueueFull(4), 0);
  EXPECT_EQ(sender->IsVideoQueueFull(0), 1);  // 51 in all
  sender->Push(Video(4, 0, 0), 0);
  EXPECT_EQ(sender->IsVideoQueueFull(4), 1);
  EXPECT_EQ(sender->IsVideoQueueFull(5), 0);
  sender->Release();
  target_->Open();
  EXPECT_TRUE(WaitSenderDeleted());
}

// The fairness test: a registered channel waits while another registered channel (not 0) has an older
// noted frame.
struct FairnessCase {
  const char* name;
  std::vector<int> registered;
  std::vector<std::pair<int, int>> times;  // channel, second of its noted frame
  int asked;
  int expected;
};

void PrintTo(const FairnessCase& c, std::ostream* out) {
  *out << c.name;
}

const FairnessCase kFairnessCases[] = {
    {"NewerThanAnotherRegisteredWaits", {1, 2}, {{1, 20}, {2, 10}}, 1, 0},
    {"OlderThanTheOthersSends", {1, 2}, {{1, 10}, {2, 20}}, 1, 1},
    {"EqualTimesBothSend", {1, 2}, {{1, 10}, {2, 10}}, 1, 1},
    {"OneOlderAmongSeveralIsEnough", {1, 2, 3}, {{1, 20}, {2, 30}, {3, 15}}, 1, 0},
    {"UnregisteredChannelAlwaysSends", {2}, {{1, 20}, {2, 10}}, 1, 1},
    {"RegisteredWithoutTimeSends", {1, 2}, {{2, 10}}, 1, 1},
    {"OlderUnregisteredChannelDoesNotCount", {1}, {{1, 20}, {2, 10}}, 1, 1},
    {"OlderChannelZeroDoesNotCount", {0, 1}, {{0, 5}, {1, 20}}, 1, 1},
    {"ChannelZeroAskingWaitsForAnOlderOne", {0, 1}, {{0, 20}, {1, 10}}, 0, 0},
    {"NoChannelsAtAll", {}, {}, 1, 1},
};

class Fairness : public ::testing::TestWithParam<FairnessCase> {};

TEST_P(Fairness, CanSendAnswersAsTheNotedTimesDecide) {
  auto* sender = new AsyncSender(nullptr, 0);
  for (int channel : GetParam().registered) sender->AddChannel(channel);
  for (const auto& [channel, second] : GetParam().times) {
    VideoFrame* frame = Video(channel, 0, second);
    sender->SetChannelTime(frame);
    frame->Release();
  }
  EXPECT_EQ(sender->CanSend(GetParam().asked), GetParam().expected);
  sender->Release();
}

INSTANTIATE_TEST_SUITE_P(Cases, Fairness, ::testing::ValuesIn(kFairnessCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AsyncSenderTest, PushedFramesNoteTimesOfRegisteredChannelsAndRemovalRestoresSending) {
  auto* sender = new AsyncSender(target_, 0);
  sender->AddChannel(1);
  sender->AddChannel(2);
  sender->PushVideoFrame(Video(2, 0, 10));
  sender->PushVideoFrame(Video(1, 0, 20));
  sender->PushVideoFrame(Video(3, 0, 5));  // not registered: nothing noted
  EXPECT_EQ(sender->CanSend(1), 0);
  EXPECT_EQ(sender->CanSend(2), 1);
  sender->AddChannel(3);
  EXPECT_EQ(sender->CanSend(1), 0);  // channel 3 has no time, channel 2 still holds channel 1 back

  sender->RemoveChannel(2);
  EXPECT_EQ(sender->CanSend(1), 1);
  sender->AddChannel(2);
  sender->PushVideoFrame(Video(2, 0, 10));
  EXPECT_EQ(sender->CanSend(1), 0);
  sender->AddChannel(1);  // registering again forgets the channel's own time
  EXPECT_EQ(sender->CanSend(1), 1);
  ASSERT_TRUE(WaitLive(0));
  sender->Release();
  EXPECT_TRUE(WaitSenderDeleted());
}

// The meter counts pushed video frames (data length + 136 bytes each) over the time since its start.
TEST_F(AsyncSenderTest, RateLimitHoldsEveryChannelUntilTheRateFalls) {
  auto* sender = new ClockedSender(target_, 0);
  TimeStamp before;
  before.SetLocalNow();
  const std::uint64_t start = sender->StartRateMeter(1000);
  TimeStamp after;
  after.SetLocalNow();
  EXPECT_GE(start, before.ToFileTimeMs() - 1);
  EXPECT_LE(start, after.ToFileTimeMs());

  const std::uint64_t t0 = sender->now.load();
  sender->PushVideoFrame(Video(1, 1000, 0));
  PushNumbers(*sender, 1, 5);  // plain pushes are not metered
  struct Step {
    std::uint64_t elapsed;  // since the start, in ms of the meter's clock
    std::int64_t rate;
    int canSend;
  };
  const Step steps[] = {{0, 1136000, 0}, {999, 1136, 0}, {1135, 1000, 1}, {2271, 500, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE("elapsed " + std::to_string(step.elapsed));
    sender->now = t0 + step.elapsed;
    EXPECT_EQ(sender->GetRate(), step.rate);
    EXPECT_EQ(sender->CanSend(1), step.canSend);
    EXPECT_EQ(sender->CanSend(7), step.canSend);  // registered or not
  }
  sender->now = t0 - 5000;  // the clock stepped back behind the start: a span of 1 ms
  EXPECT_EQ(sender->GetRate(), 1136000);
  sender->StartRateMeter(0);
  EXPECT_EQ(sender->GetRate(), 0);
  sender->PushVideoFrame(Video(1, 1000, 0));
  EXPECT_EQ(sender->CanSend(1), 1);  // no limit
  ASSERT_TRUE(WaitLive(0));
  sender->Release();
  EXPECT_TRUE(WaitSenderDeleted());
}

}  // namespace
