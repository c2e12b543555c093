// The counted interfaces: releases end a Sender or Receiver exactly once, however they race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "messaging/Msg.h"
#include "messaging/Receiver.h"
#include "messaging/Sender.h"

namespace {

// Wraps either interface so that each Delete call is counted before the base's Delete runs. The
// counter is held by reference, so it must outlive the object.
template <typename Base>
class Counted : public Base {
 public:
  explicit Counted(std::atomic<int>& deletes) : deletes_(deletes) {}
  void Delete() override {
    deletes_.fetch_add(1);
    Base::Delete();
  }

 private:
  std::atomic<int>& deletes_;
};

// The typed suite runs each test below twice, once with Sender and once with Receiver as
// TypeParam.
template <typename Base>
class StickyRelease : public ::testing::Test {};
using Interfaces = ::testing::Types<Sender, Receiver>;
TYPED_TEST_SUITE(StickyRelease, Interfaces);

// A new object starts with a count of one. One AddRef and one Release leave it at one with no
// Delete, and the second Release ends it. The object is not used after that last Release.
TYPED_TEST(StickyRelease, LastReleaseDeletesOnceAndTheEndSticks) {
  std::atomic<int> deletes{0};
  auto* object = new Counted<TypeParam>(deletes);
  object->AddRef();
  object->Release();
  EXPECT_EQ(deletes.load(), 0);
  EXPECT_EQ(object->GetRefCount(), 1);
  object->Release();
  EXPECT_EQ(deletes.load(), 1);
}

// Kept's Delete only counts, so the object survives its end and its count can still be read. The
// test expects the count to stay negative and Delete not to run again, whether later calls are
// releases or an AddRef.
TYPED_TEST(StickyRelease, EndedCountStaysEndedAfterFurtherReleases) {
  // An object whose Delete keeps it alive shows what later releases do to an ended count.
  class Kept : public TypeParam {
   public:
    int deletes = 0;
    void Delete() override { ++deletes; }
  };
  Kept kept;
  kept.Release();
  EXPECT_EQ(kept.deletes, 1);
  EXPECT_LT(kept.GetRefCount(), 0);
  kept.Release();
  kept.AddRef();
  kept.Release();
  EXPECT_EQ(kept.deletes, 1);
  EXPECT_LT(kept.GetRefCount(), 0);
}

// Eight references, the first one plus seven AddRefs, go to eight threads that spin on go and
// release together. In each of the 50 rounds exactly one Delete must follow.
TYPED_TEST(StickyRelease, RacingReleasesDeleteExactlyOnce) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> deletes{0};
    auto* object = new Counted<TypeParam>(deletes);
    for (int i = 1; i < kThreads; ++i) {
      object->AddRef();
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        while (!go.load()) {
        }
        object->Release();
      });
    }
    go = true;
    for (auto& thread : threads) {
      thread.join();
    }
    ASSERT_EQ(deletes.load(), 1) << "round " << round;
  }
}

// The base slots do nothing with a message: Send and IsLastObject return 0, and the callbacks
// return. msg still has its single reference, so none of them kept or dropped one.
TEST(Interfaces, BaseSlotsAcceptNothing) {
  Sender sender;
  Receiver receiver;
  Msg msg("T", "1", "A");
  EXPECT_EQ(sender.Send(&msg), 0);
  EXPECT_EQ(receiver.IsLastObject(&msg), 0);
  receiver.OnReceive(&msg);
  receiver.OnConnected("text");
  receiver.OnDisconnected();
  EXPECT_EQ(msg.GetRefCount(), 1);
}

}  // namespace
