// One-object holders: what put, take and close do to the slot and to the references of the objects, and
// the mailbox form passing objects between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "messaging/NetObjectContainer.h"
#include "messaging/NetObjectContainerSync.h"
#include "tracked_object.h"

namespace {

using relio::test::TrackedObject;
using namespace std::chrono_literals;

constexpr auto kHang = 20s;         // a wait this long means the code under test hangs
constexpr auto kStillWaits = 50ms;  // long enough to see a waiter that should not return yet

enum class Op { Put, PutNull, Take, Close, SetClosed };

struct Step {
  Op op;
  int object;     // Put: index of the object put
  int expected;   // Put: result; Take: index of the object taken or -1 for none
  int value = 0;  // Close, SetClosed
};

struct HolderCase {
  const char* name;
  std::vector<Step> steps;
  int heldAtEnd;  // index of the object still held before the holder is destroyed, or -1
};

const HolderCase kHolderCases[] = {
    {"PutThenTakeHandsTheObjectOverOnce", {{Op::Put, 0, 1}, {Op::Take, 0, 0}, {Op::Take, 0, -1}}, -1},
    {"PutOverAnUntakenObjectReleasesIt", {{Op::Put, 0, 1}, {Op::Put, 1, 1}, {Op::Take, 0, 1}}, -1},
    {"PutTheSameObjectTwiceKeepsOneReference", {{Op::Put, 0, 1}, {Op::Put, 0, 1}, {Op::Take, 0, 0}}, -1},
    {"CloseWithZeroEmptiesButStaysOpen",
     {{Op::Put, 0, 1}, {Op::Close, 0, 0, 0}, {Op::Take, 0, -1}, {Op::Put, 1, 1}, {Op::Take, 0, 1}},
     -1},
    {"CloseWithValueRefusesLaterPuts",
     {{Op::Put, 0, 1}, {Op::Close, 0, 0, 7}, {Op::Take, 0, -1}, {Op::Put, 1, 0}, {Op::Take, 0, -1}},
     -1},
    {"CloseWithZeroAfterAValueKeepsItClosed",
     {{Op::Close, 0, 0, -2}, {Op::Close, 0, 0, 0}, {Op::Put, 0, 0}},
     -1},
    {"ClosedValueSetterRefusesPutsButKeepsTheHeldObject",
     {{Op::Put, 0, 1}, {Op::SetClosed, 0, 0, 1}, {Op::Put, 1, 0}},
     0},
    {"NullIsRefused", {{Op::PutNull, 0, 0}, {Op::Take, 0, -1}}, -1},
    {"DestructionReleasesTheHeldObject", {{Op::Put, 1, 1}}, 1},
};

void PrintTo(const HolderCase& c, std::ostream* out) {
  *out << c.name;
}

class PlainHolder : public ::testing::TestWithParam<HolderCase> {};

TEST_P(PlainHolder, KeepsExactlyTheReferencesItShould) {
  std::atomic<int> live{0};
  TrackedObject* objects[2] = {new TrackedObject(live, 0), new TrackedObject(live, 1)};
  auto* holder = new CNetObjectContainer;
  int step = 0;
  for (const Step& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    switch (s.op) {
      case Op::Put:
        EXPECT_EQ(holder->Put(objects[s.object]), s.expected);
        break;
      case Op::PutNull:
        EXPECT_EQ(holder->Put(nullptr), s.expected);
        break;
      case Op::Take: {
        CNetObject* taken = holder->Take();
        EXPECT_EQ(taken, s.expected < 0 ? nullptr : objects[s.expected]);
        if (taken != nullptr) taken->Release();  // the reference the holder handed over
        break;
      }
      case Op::Close:
        holder->Close(s.value);
        break;
      case Op::SetClosed:
        holder->SetClosedValue(s.value);
        break;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // Only the test's own reference is left, plus the holder's for the object it still holds.
    EXPECT_EQ(objects[i]->GetRefCount(), i == GetParam().heldAtEnd ? 2 : 1) << "object " << i;
  }
  holder->Release();
  for (TrackedObject* object : objects) {
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
  }
  EXPECT_EQ(live.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainHolder, ::testing::ValuesIn(kHolderCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Holder, HasItsClassNameAndCannotBeCreatedByName) {
  CNetObjectContainer plain;
  CNetObjectContainerSync sync;
  EXPECT_EQ(plain.GetRuntimeClass().name, "CNetObjectContainer");
  EXPECT_EQ(sync.GetRuntimeClass().name, "CNetObjectContainerSync");
  EXPECT_TRUE(sync.IsKindOf(CNetObjectContainer::kClass));
  EXPECT_TRUE(sync.IsKindOf(CNetObject::kClass));
  EXPECT_EQ(CNetObjectContainer::kClass.create, nullptr);
  EXPECT_EQ(CNetObjectContainerSync::kClass.create, nullptr);
}

// The mailbox: a fixture that owns the holder and some tracked objects.
class Mailbox : public ::testing::Test {
 protected:
  ~Mailbox() override {
    holder_->Release();
    EXPECT_EQ(live_.load(), 0);
  }
  TrackedObject* NewObject(int number) { return new TrackedObject(live_, number); }
  // Puts a new object and drops the test's reference: the holder's is the only one left.
  int PutNew(int number) {
    TrackedObject* object = NewObject(number);
    const int result = holder_->Put(object);
    object->Release();
    return result;
  }
  // Takes an object and answers its number, -1 for none.
  int TakeNumber() {
    CNetObject* object = holder_->Take();
    if (object == nullptr) return -1;
    const int number = static_cast<TrackedObject*>(object)->Number();
    object->Release();
    return number;
  }

  std::atomic<int> live_{0};
  CNetObjectContainerSync* holder_ = new CNetObjectContainerSync;
};

TEST_F(Mailbox, SecondPutWaitsUntilTheFirstObjectIsTaken) {
  ASSERT_EQ(PutNew(1), 1);
  auto second = std::async(std::launch::async, [this] { return PutNew(2); });
  EXPECT_EQ(second.wait_for(kStillWaits), std::future_status::timeout);
  EXPECT_EQ(TakeNumber(), 1);
  ASSERT_EQ(second.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(second.get(), 1);
  EXPECT_EQ(TakeNumber(), 2);
}

TEST_F(Mailbox, TakeWaitsForTheNextPut) {
  auto taken = std::async(std::launch::async, [this] { return TakeNumber(); });
  EXPECT_EQ(taken.wait_for(kStillWaits), std::future_status::timeout);
  ASSERT_EQ(PutNew(5), 1);
  ASSERT_EQ(taken.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(taken.get(), 5);
}

// Closing through Close and through the closed-value setter alike.
TEST(MailboxClose, WakesAWaitingTakeWithNone) {
  struct Case {
    const char* name;
    std::function<void(CNetObjectContainerSync&)> close;
  };
  const Case cases[] = {
      {"Close", [](CNetObjectContainerSync& holder) { holder.Close(1); }},
      {"SetClosedValue", [](CNetObjectContainerSync& holder) { holder.SetClosedValue(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> live{0};
    auto* holder = new CNetObjectContainerSync;
    auto taken = std::async(std::launch::async, [holder] { return holder->Take(); });
    EXPECT_EQ(taken.wait_for(kStillWaits), std::future_status::timeout);
    c.close(*holder);
    const bool woken = taken.wait_for(kHang) == std::future_status::ready;
    EXPECT_TRUE(woken);
    if (!woken) holder->Close(1);  // frees the waiter, so that the case ends
    EXPECT_EQ(taken.get(), nullptr);
    // Closed and empty: neither side waits any more.
    EXPECT_EQ(holder->Take(), nullptr);
    for (int number : {6, 7}) {
      auto* object = new TrackedObject(live, number);
      EXPECT_EQ(holder->Put(object), 0);
      object->Release();
    }
    holder->Release();
    EXPECT_EQ(live.load(), 0);
  }
}

TEST_F(Mailbox, CloseWakesAWaitingPutWhichIsRefused) {
  ASSERT_EQ(PutNew(1), 1);
  auto second = std::async(std::launch::async, [this] { return PutNew(2); });
  EXPECT_EQ(second.wait_for(kStillWaits), std::future_status::timeout);
  holder_->Close(3);
  ASSERT_EQ(second.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(live_.load(), 0);  // the held object was released and the refused one not kept
}

TEST_F(Mailbox, CloseWithZeroFreesTheSlotAndATakeKeepsWaiting) {
  ASSERT_EQ(PutNew(1), 1);
  holder_->Close(0);
  EXPECT_EQ(live_.load(), 0);
  auto taken = std::async(std::launch::async, [this] { return TakeNumber(); });
  EXPECT_EQ(taken.wait_for(kStillWaits), std::future_status::timeout);
  ASSERT_EQ(PutNew(2), 1);  // free again: does not wait
  ASSERT_EQ(taken.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(taken.get(), 2);
}

TEST_F(Mailbox, TwoProducersLoseNothingAndEachKeepsItsOrder) {
  constexpr int kPerProducer = 500;
  auto produce = [this](int first) {
    for (int i = 0; i < kPerProducer; ++i) EXPECT_EQ(PutNew(first + i), 1);
  };
  std::thread a(produce, 0);
  std::thread b(produce, 10000);
  std::vector<int> received;
  for (int i = 0; i < 2 * kPerProducer; ++i) received.push_back(TakeNumber());
  a.join();
  b.join();
  std::set<int> distinct(received.begin(), received.end());
  EXPECT_EQ(distinct.size(), 2u * kPerProducer);
  int lastA = -1;
  int lastB = 9999;
  for (int number : received) {
    int& last = number < 10000 ? lastA : lastB;
    EXPECT_GT(number, last);
    last = number;
  }
  EXPECT_EQ(live_.load(), 0);
}

}  // namespace
