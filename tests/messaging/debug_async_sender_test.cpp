/*
 * Tests DebugAsyncSender against RecordingSender, a target whose Send can be held shut. While the
 * gate is closed, each Send counts itself as under way and waits inside, so a test can queue
 * messages behind it and check the queue's length and order. The tests then release the gate and
 * check what was delivered. They also check reference counts after the sender is destroyed,
 * cleared or stopped.
 */
#include "messaging/DebugAsyncSender.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/Msg.h"
#include "thread_state.h"

namespace QivLog {
namespace {

// Records the actions of what it is given to send; with the gate closed, a send waits until it opens.
class RecordingSender : public Sender {
 public:
  // The entry count is raised and waiters woken before the gate wait, so WaitUntilSending can see
  // a send held mid-call; objects that are not Msg are recorded as "?".
  int Send(CNetObject* object) override {
    std::unique_lock<std::mutex> guard(lock_);
    ++sending_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return open_; });
    const Msg* msg = AsMsg(object);
    sent_.push_back(msg != nullptr ? msg->GetAction() : "?");
    changed_.notify_all();
    return 1;
  }
  void Delete() override {}  // owned by the test

  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void WaitUntilSending(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    // On time-out the ASSERT fails the test but returns only from this helper.
    ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(30), [&] { return sending_ >= count; }));
  }
  std::vector<std::string> WaitForSent(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    // On time-out it returns what was recorded so far, so the caller's comparison shows the
    // shortfall.
    changed_.wait_for(guard, std::chrono::seconds(30), [&] { return sent_.size() >= count; });
    return sent_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int sending_ = 0;
  std::vector<std::string> sent_;
};

// Each Msg keeps the test's creation reference until ReleaseAll, so a count of 1 afterwards means
// the sender holds none.
std::vector<Msg*> MakeMessages(const std::vector<std::string>& actions) {
  std::vector<Msg*> messages;
  for (const std::string& action : actions) messages.push_back(new Msg("host", "module", action));
  return messages;
}

void ReleaseAll(const std::vector<Msg*>& messages) {
  for (Msg* msg : messages) msg->Release();
}

TEST(DebugAsyncSender, SendsInQueueOrderAndAHeadInsertGoesNext) {
  RecordingSender target;
  const std::vector<Msg*> messages = MakeMessages({"first", "tail", "front", "last"});
  {
    DebugAsyncSender sender(&target);
    // The sender holds a reference to its target while it lives; the check after the block expects
    // it given back.
    EXPECT_EQ(target.GetRefCount(), 2);
    target.Close();
    EXPECT_EQ(sender.Enqueue(messages[0], false), 1);
    target.WaitUntilSending(1);  // "first" is being sent; the rest waits in the queue
    sender.Enqueue(messages[1], false);
    // A head insert goes before "tail", which is already queued. "first" has left the queue, so
    // three remain and the expected order is first, front, tail, last.
    sender.Enqueue(messages[2], true);
    sender.Enqueue(messages[3], false);
    EXPECT_EQ(sender.QueueLength(), 3u);
    target.Open();
    EXPECT_EQ(target.WaitForSent(4), (std::vector<std::string>{"first", "front", "tail", "last"}));
  }
  EXPECT_EQ(target.GetRefCount(), 1);
  for (Msg* msg : messages) EXPECT_EQ(msg->GetRefCount(), 1);
  ReleaseAll(messages);
}

// A viewer that does not take what is sent never holds up the thread that queues.
TEST(DebugAsyncSender, ABlockedViewerNeverBlocksTheQueueingThread) {
  RecordingSender target;
  const std::vector<Msg*> messages = MakeMessages(std::vector<std::string>(150, "line"));
  auto sender = std::make_unique<DebugAsyncSender>(&target);
  target.Close();
  sender->Enqueue(messages[0], false);
  target.WaitUntilSending(1);
  // 149 messages queue behind the held first one.
  for (std::size_t i = 1; i < messages.size(); ++i) sender->Enqueue(messages[i], false);
  EXPECT_EQ(sender->QueueLength(), messages.size() - 1);

  // Destroying the sender drops what is queued and waits for the send under way.
  relio::test::WaitPoint destroying;
  // The gate opens only once the destroying thread sleeps, so destruction must be waiting for the
  // send under way.
  std::thread opener([&] {
    // The destruction sleeps only in its wait for the sender's thread.
    EXPECT_TRUE(destroying.WaitUntilBlocked());
    target.Open();
  });
  destroying.Reach();
  sender.reset();
  opener.join();
  // Only the send under way completes; the queued messages are dropped and their references
  // released.
  EXPECT_EQ(target.WaitForSent(1).size(), 1u);
  EXPECT_EQ(target.GetRefCount(), 1);
  for (Msg* msg : messages) EXPECT_EQ(msg->GetRefCount(), 1);
  ReleaseAll(messages);
}

TEST(DebugAsyncSender, ClearDropsEveryQueuedReference) {
  RecordingSender target;
  const std::vector<Msg*> messages = MakeMessages({"a", "b", "c"});
  DebugAsyncSender sender(&target);
  target.Close();
  for (Msg* msg : messages) sender.Enqueue(msg, false);
  target.WaitUntilSending(1);
  sender.Clear();
  EXPECT_EQ(sender.QueueLength(), 0u);
  // "a" is mid-send and its count is only checked after Stop.
  EXPECT_EQ(messages[1]->GetRefCount(), 1);
  EXPECT_EQ(messages[2]->GetRefCount(), 1);
  target.Open();
  EXPECT_EQ(target.WaitForSent(1), (std::vector<std::string>{"a"}));
  sender.Stop(0);
  EXPECT_EQ(messages[0]->GetRefCount(), 1);
  ReleaseAll(messages);
}

}  // namespace
}  // namespace QivLog
