// Counted handles and the factory functions: references taken and given back by handles, the sticky end
// of senders and receivers reached once, and what each factory builds.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "messaging/AudioFrame.h"
#include "messaging/CountedHandles.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/NetFactories.h"
#include "messaging/React.h"
#include "messaging/Slave.h"
#include "messaging/VideoFrame.h"
#include "tracked_object.h"

namespace {

using relio::test::TrackedObject;

// Passing false adopts the reference that new created, so the count stays at 1. The handle's end
// drops it to 0 and deletes the object, bringing `live` back to 0.
TEST(CountedHandle, AdoptingHandleReleasesTheCreationReferenceOnce) {
  std::atomic<int> live{0};
  {
    NetObjectPtr handle(new TrackedObject(live), false);
    EXPECT_EQ(handle->GetRefCount(), 1);
    {
      NetObjectPtr copy = handle;
      EXPECT_EQ(handle->GetRefCount(), 2);
    }
    EXPECT_EQ(handle->GetRefCount(), 1);
    EXPECT_EQ(live.load(), 1);
  }
  EXPECT_EQ(live.load(), 0);
}

TEST(CountedHandle, AddingHandleLeavesTheCallersReferenceAndRepointingReleasesTheOldObject) {
  std::atomic<int> live{0};
  // The raw pointer carries its creation reference of 1.
  auto* kept = new TrackedObject(live, 1);
  NetObjectPtr handle(kept);  // adds a reference
  EXPECT_EQ(kept->GetRefCount(), 2);
  // Repointing releases `kept` once, back to its creation reference, which keeps it alive until
  // the Release below.
  handle = NetObjectPtr(new TrackedObject(live, 2), false);
  EXPECT_EQ(kept->GetRefCount(), 1);
  EXPECT_EQ(live.load(), 2);
  handle.reset();
  EXPECT_EQ(live.load(), 1);
  kept->Release();
  EXPECT_EQ(live.load(), 0);
}

// Every add-ref and release function must do nothing on null; the test passes if none of them
// crashes.
TEST(CountedHandle, EveryFunctionAcceptsNull) {
  intrusive_ptr_add_ref(static_cast<CNetObject*>(nullptr));
  intrusive_ptr_release(static_cast<CNetObject*>(nullptr));
  intrusive_ptr_add_ref(static_cast<Sender*>(nullptr));
  intrusive_ptr_release(static_cast<Sender*>(nullptr));
  intrusive_ptr_add_ref(static_cast<Receiver*>(nullptr));
  intrusive_ptr_release(static_cast<Receiver*>(nullptr));
  intrusive_ptr_add_ref(static_cast<Slave*>(nullptr));
  intrusive_ptr_release(static_cast<Slave*>(nullptr));
}

// Counts each call to Delete, then passes it on to the base, so a test can see how often an object
// was ended.
template <typename Base>
class CountingDelete : public Base {
 public:
  explicit CountingDelete(int& deletes) : deletes_(deletes) {}
  void Delete() override {
    ++deletes_;
    Base::Delete();
  }

 private:
  int& deletes_;
};

template <typename Base>
class StickyHandle : public ::testing::Test {};
using Interfaces = ::testing::Types<Sender, Receiver>;
TYPED_TEST_SUITE(StickyHandle, Interfaces);

// The two handles share a count of 2. Dropping the first leaves the object alive, and the second's
// end at the block's close calls Delete exactly once.
TYPED_TEST(StickyHandle, CopiesOfAHandleEndTheObjectOnce) {
  int deletes = 0;
  {
    boost::intrusive_ptr<TypeParam> first(new CountingDelete<TypeParam>(deletes), false);
    boost::intrusive_ptr<TypeParam> second = first;
    EXPECT_EQ(first->GetRefCount(), 2);
    first.reset();
    EXPECT_EQ(deletes, 0);
  }
  EXPECT_EQ(deletes, 1);
}

struct FactoryCase {
  const char* name;
  std::function<MsgPtr()> make;
  const char* className;
  std::size_t params;
};

// Lets gtest print a case by its name.
void PrintTo(const FactoryCase& c, std::ostream* out) {
  *out << c.name;
}

// A null text builds no parameters, the same as no text at all. Otherwise the parameter count
// follows the items in the text.
const FactoryCase kFactoryCases[] = {
    {"Msg", [] { return NewMsg("T", "1", "A"); }, "Msg", 0},
    {"MsgWithText", [] { return NewMsg("T", "1", "A", "a<1>,b<2>"); }, "Msg", 2},
    {"MsgWithNullText", [] { return NewMsg("T", "1", "A", nullptr); }, "Msg", 0},
    {"Event", [] { return MsgPtr(NewEvent("T", "1", "A")); }, "Event", 0},
    {"EventWithText", [] { return MsgPtr(NewEvent("T", "1", "A", "a<1>")); }, "Event", 1},
    {"React", [] { return MsgPtr(NewReact("T", "1", "A")); }, "React", 0},
    {"ReactWithText", [] { return MsgPtr(NewReact("T", "1", "A", "a<1>,b<2>,c<3>")); }, "React", 3},
};

class MessageFactory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(MessageFactory, BuildsTheClassWithOneReference) {
  const MsgPtr msg = GetParam().make();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->GetRefCount(), 1);
  EXPECT_EQ(msg->GetRuntimeClass().name, GetParam().className);
  EXPECT_EQ(msg->GetObjType(), "T");
  EXPECT_EQ(msg->GetObjId(), "1");
  EXPECT_EQ(msg->GetAction(), "A");
  EXPECT_EQ(msg->GetParams().size(), GetParam().params);
}

// Each instance is named after its case's name.
INSTANTIATE_TEST_SUITE_P(Cases, MessageFactory, ::testing::ValuesIn(kFactoryCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Factory, BareObjectsHaveOneReference) {
  const NetObjectPtr object = NewNetObject();
  EXPECT_EQ(object->GetRuntimeClass().name, "CNetObject");
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_EQ(NewSender()->GetRefCount(), 1);
  EXPECT_EQ(NewReceiver()->GetRefCount(), 1);
  EXPECT_EQ(NewSender()->Send(object.get()), 0);
}

TEST(Factory, FramesAreBuiltWithTheirConstructorsArguments) {
  const std::uint8_t bytes[3] = {1, 2, 3};
  // Of the constructor's arguments, only the name, the channel count and the data length are
  // checked.
  const VideoFramePtr video = NewVideoFrame("cam", 3, bytes, 0, 3u, -1, -1, 1);
  EXPECT_EQ(video->GetRefCount(), 1);
  EXPECT_EQ(video->GetName(), "cam");
  EXPECT_EQ(video->m_nChan, 3);
  EXPECT_EQ(video->m_cbData, 3u);
  const AudioFramePtr audio = NewAudioFrame(5, 6, 3u, bytes);
  EXPECT_EQ(audio->GetRefCount(), 1);
  EXPECT_EQ(audio->valueA, 5);
  EXPECT_EQ(audio->valueE, 6);
  EXPECT_EQ(audio->GetDataLength(), 3u);
}

// The Slave comes with its one reference and holds one of its owner link; copies count, and the last handle
// destroys the Slave, which lets the owner go.
TEST(Factory, SlavesAreCountedByTheirHandles) {
  int ownerDeletes = 0;
  auto* owner = new CountingDelete<Receiver>(ownerDeletes);
  SlavePtr slave = NewSlave("ABC", owner, 0);
  // The Slave's reference alone now holds the owner, so its count must not reach zero here.
  owner->Release();  // the Slave's reference keeps the owner
  EXPECT_EQ(ownerDeletes, 0);
  EXPECT_EQ(slave->GetRefCount(), 1);
  EXPECT_EQ(slave->GetSlaveId(), "ABC");
  SlavePtr copy = slave;
  EXPECT_EQ(slave->GetRefCount(), 2);
  slave.reset();
  EXPECT_EQ(copy->GetRefCount(), 1);
  // Once the Slave is closed, the last handle's end destroys it, which releases the owner and ends
  // it.
  copy->Close(0);
  copy.reset();
  EXPECT_EQ(ownerDeletes, 1);
}

// An object with two counts, as a Reader has: each part records the end of its count and deletes nothing, so
// the test can look at both counts. The Receiver part is the second base: its address is not the object's.
struct SenderPart : Sender {
  void Delete() override { ++ends; }
  int ends = 0;
};
struct ReceiverPart : Receiver {
  void Delete() override { ++ends; }
  int ends = 0;
};
// Holds two separate counts, one in each base, each starting at its creation reference of 1.
struct TwoCounts : SenderPart, ReceiverPart {};

using ByReceiver = CountedAs<TwoCounts, ReceiverPart>;
using BySender = CountedAs<TwoCounts, SenderPart>;

TEST(CountedAs, HoldsOnlyTheCountItNamesAndHandsOutTheWholeObject) {
  TwoCounts object;
  {
    const ByReceiver held(&object);
    // Each handle adds one to the Receiver count only, 1 + 2 = 3. The handles hand back the whole
    // TwoCounts address, not the address of the Receiver base.
    const ByReceiver copy = held;
    EXPECT_EQ(copy.get(), &object);
    EXPECT_EQ(&*held, &object);
    EXPECT_EQ(object.Receiver::GetRefCount(), 3);
    EXPECT_EQ(object.Sender::GetRefCount(), 1);
  }
  EXPECT_EQ(object.Receiver::GetRefCount(), 1);
  { const BySender adopted(&object, false); }  // takes over the creation reference and ends the count
  // Only the Sender count reached zero; the Receiver count still holds its creation reference.
  EXPECT_EQ(object.SenderPart::ends, 1);
  EXPECT_EQ(object.ReceiverPart::ends, 0);
}

TEST(CountedAs, DetachHandsTheReferenceOverAndResetAddsOrAdopts) {
  TwoCounts object;
  BySender held(&object);
  // detach gives the handle's reference to the caller without releasing it, so the count stays at
  // 2 and the handle becomes empty.
  TwoCounts* taken = held.detach();
  EXPECT_FALSE(held);
  EXPECT_EQ(taken, &object);
  EXPECT_EQ(object.Sender::GetRefCount(), 2);
  // Adopting the detached pointer takes that reference back without adding one.
  held.reset(taken, false);
  EXPECT_EQ(object.Sender::GetRefCount(), 2);
  BySender other;
  other.swap(held);
  EXPECT_FALSE(held);
  other.reset(&object);  // adds one, then drops the one held before
  EXPECT_EQ(object.Sender::GetRefCount(), 2);
  other.reset();
  // Back to the creation reference alone. `ends` staying 0 shows that the count never reached
  // zero.
  EXPECT_EQ(object.Sender::GetRefCount(), 1);
  EXPECT_EQ(object.SenderPart::ends, 0);
}

}  // namespace
