// Messages: construction, parameters, copy and comparison, counts and the source link.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/React.h"

namespace {

// A three-field message starts with no parameters, a reference count of 1, no source and an empty
// source id. The four-argument form parses its last argument as parameter text.
TEST(Msg, ConstructionCopiesFieldsAndParsesTheParametersText) {
  const Msg plain("DIGITAL_INPUT", "3", "ON");
  EXPECT_EQ(plain.GetObjType(), "DIGITAL_INPUT");
  EXPECT_EQ(plain.GetObjId(), "3");
  EXPECT_EQ(plain.GetAction(), "ON");
  EXPECT_TRUE(plain.GetParams().empty());
  EXPECT_EQ(plain.GetRefCount(), 1);
  EXPECT_EQ(plain.GetSource(), nullptr);
  EXPECT_EQ(plain.GetSourceId(), "");

  const Event withText("SLAVE", "x", "CONNECTED", "version<1,0,0,0>,module<relio.run>");
  EXPECT_EQ(GetParam(withText, "version"), "1,0,0,0");
  EXPECT_EQ(GetParam(withText, "module"), "relio.run");

  // The null is held in a typed variable so each call passes a const char* null rather than a bare
  // literal. Msg, Event and React must all treat it as no parameter text.
  const char* none = nullptr;
  EXPECT_TRUE(Msg("A", "B", "C", none).GetParams().empty());
  EXPECT_TRUE(Event("A", "B", "C", none).GetParams().empty());
  EXPECT_TRUE(React("A", "B", "C", none).GetParams().empty());
}

// Parameter names are case sensitive, so "name" and "Name" are separate entries, and a second set
// of "name" replaces the first; that makes four entries. A missing name reads as empty text, 0 as
// unsigned and 0.0 as double.
TEST(Msg, SetParamAddsOrReplacesAndMissingReadsAsEmpty) {
  Msg msg("T", "1", "A");
  msg.SetParam("name", "first");
  msg.SetParam("name", "second");
  msg.SetParam("Name", "other case");
  msg.SetParam("number", -42);
  msg.SetParam("empty", "");
  EXPECT_EQ(GetParam(msg, "name"), "second");
  EXPECT_EQ(GetParam(msg, "Name"), "other case");
  EXPECT_EQ(GetParam(msg, "number"), "-42");
  EXPECT_EQ(GetParam(msg, "empty"), "");
  EXPECT_EQ(GetParam(msg, "missing"), "");
  EXPECT_EQ(msg.GetParams().size(), 4u);
  EXPECT_EQ(GetParamUInt(msg, "missing"), 0u);
  EXPECT_EQ(GetParamDouble(msg, "missing"), 0.0);

  // MergeParams overwrites names already present and adds new ones; names it does not mention,
  // such as "number", keep their values.
  msg.MergeParams({{"name", "merged"}, {"added", "1"}});
  EXPECT_EQ(GetParam(msg, "name"), "merged");
  EXPECT_EQ(GetParam(msg, "added"), "1");
  EXPECT_EQ(GetParam(msg, "number"), "-42");
  msg.SetAction("OFF");
  EXPECT_EQ(msg.GetAction(), "OFF");
}

// IsEqual gives 1 when type, id, action and parameter set match, whatever order the parameters
// were set in and whether either side is a Msg or an Event.
TEST(Msg, IsEqualComparesContentExactlyWhateverTheOrderAndClass) {
  Msg base("T", "1", "ON");
  base.SetParam("a", "1");
  base.SetParam("b", "2");
  Event reordered("T", "1", "ON");
  reordered.SetParam("b", "2");
  reordered.SetParam("a", "1");
  EXPECT_EQ(base.IsEqual(reordered), 1);
  EXPECT_EQ(reordered.IsEqual(base), 1);

  struct Case {
    const char* what;
    void (*change)(Msg&);
  };
  // Each case changes one thing in a copy of base, and IsEqual must then give 0 both ways. So
  // names, values, type and action compare case-sensitively, an empty-named parameter differs from
  // none, and ids compare as text ("01" is not "1").
  const Case cases[] = {
      {"extra parameter", [](Msg& m) { m.SetParam("c", "3"); }},
      {"value case", [](Msg& m) { m.SetParam("a", "A"); }},
      {"name case", [](Msg& m) { m.ParseParams("A<1>,b<2>"); }},
      {"empty value instead of none", [](Msg& m) { m.SetParam("", ""); }},
      {"action", [](Msg& m) { m.SetAction("on"); }},
      {"type", [](Msg& m) { m.ParseText("t|1|ON|a<1>,b<2>"); }},
      {"id", [](Msg& m) { m.ParseText("T|01|ON|a<1>,b<2>"); }},
  };
  for (const Case& c : cases) {
    Msg changed(base);
    // ASSERT, not EXPECT: a copy that already differs would make the change's result meaningless,
    // so the test stops there.
    ASSERT_EQ(changed.IsEqual(base), 1) << c.what;
    c.change(changed);
    EXPECT_EQ(changed.IsEqual(base), 0) << c.what;
    EXPECT_EQ(base.IsEqual(changed), 0) << c.what;
  }
}

// Assignment replaces type, id, action and every parameter, so "stale" goes. The target keeps its
// own class (Event) and its count of 2, which is 1 from construction plus the AddRef.
TEST(Msg, AssignmentCopiesContentAndKeepsTheTargetsClassCountAndSource) {
  Event target("OLD", "0", "X");
  target.SetParam("stale", "1");
  target.AddRef();
  Msg source("NEW", "9", "ON");
  source.SetParam("k", "v");

  target = source;
  EXPECT_EQ(target.IsEqual(source), 1);
  EXPECT_EQ(GetParam(target, "stale"), "");
  EXPECT_EQ(&target.GetRuntimeClass(), &Event::kClass);
  EXPECT_EQ(target.GetRefCount(), 2);

  // Later changes to the source leave the target's "k" and action as they were when assigned.
  source.SetParam("k", "changed");
  source.SetAction("OFF");
  EXPECT_EQ(GetParam(target, "k"), "v");
  EXPECT_EQ(target.GetAction(), "ON");

  // Self-assignment through a base-class reference must leave the content as it was.
  Msg& self = target;
  target = self;
  EXPECT_EQ(GetParam(target, "k"), "v");
  EXPECT_EQ(target.GetObjType(), "NEW");
}

// Copy construction takes its class from the type being built, not from the argument. Its count
// starts at 1 even though the Event copied from holds 2, and it has no source.
TEST(Msg, CopyConstructionGivesAFreshObjectOfTheClassAsked) {
  Event event("SLAVE", "x", "RUNNING", "a<1>");
  event.AddRef();

  const Msg copy(event);
  EXPECT_EQ(&copy.GetRuntimeClass(), &Msg::kClass);
  EXPECT_EQ(copy.GetRefCount(), 1);
  EXPECT_EQ(copy.GetSource(), nullptr);
  EXPECT_EQ(copy.IsEqual(event), 1);

  const React react(event);
  EXPECT_EQ(&react.GetRuntimeClass(), &React::kClass);
  EXPECT_EQ(react.GetRefCount(), 1);
  EXPECT_EQ(react.IsEqual(event), 1);

  const Event sameClass(event);
  EXPECT_EQ(&sameClass.GetRuntimeClass(), &Event::kClass);
  EXPECT_EQ(sameClass.GetRefCount(), 1);
}

TEST(Msg, IsMsgTellsMessagesFromOtherNetObjects) {
  const CNetObject bare;
  const Msg msg;
  const Event event;
  const React react;
  // A bare CNetObject and a null pointer are not messages; Msg and its subclasses Event and React
  // are.
  EXPECT_FALSE(IsMsg(&bare));
  EXPECT_FALSE(IsMsg(nullptr));
  EXPECT_TRUE(IsMsg(&msg));
  EXPECT_TRUE(IsMsg(&event));
  EXPECT_TRUE(IsMsg(&react));
}

// Counts its own destruction in a shared atomic, so a test can see exactly when Release deleted
// the object.
class DestructionCounter : public Msg {
 public:
  explicit DestructionCounter(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~DestructionCounter() override { destroyed_.fetch_add(1); }

 private:
  std::atomic<int>& destroyed_;
};

// Release returns 1 only when it destroyed the object. With a count of 2, the first call returns 0
// and leaves the count at 1.
TEST(CNetObject, ReleaseDestroysOnTheLastReferenceOnly) {
  std::atomic<int> destroyed{0};
  auto* object = new DestructionCounter(destroyed);
  object->AddRef();
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(CNetObject, ConcurrentReferencesDestroyExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> destroyed{0};
  auto* object = new DestructionCounter(destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread's reference is taken before the thread starts. Together with the main thread's
    // original reference, this keeps the count at 1 or more through all 8 × 2000 add/release
    // pairs, so nothing may be destroyed until the final Release.
    object->AddRef();
    threads.emplace_back([object] {
      for (int i = 0; i < kRounds; ++i) {
        object->AddRef();
        object->Release();
      }
      object->Release();
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed.load(), 1);
}

// Its id is a public field so the test can change it after the message is linked.
class FakeSource : public ObjectSource {
 public:
  std::string id = "21204";
  std::string GetTransportId() const override { return id; }
};

// SetSource keeps the transport id read when linking: it still reads "21204" after the source
// changes its id and is destroyed. Setting a null source empties the id.
TEST(CNetObject, SourceIdIsKeptWhenTheChannelChangesOrGoes) {
  Msg msg;
  EXPECT_EQ(msg.GetSourceId(), "");
  {
    FakeSource source;
    msg.SetSource(&source);
    EXPECT_EQ(msg.GetSource(), &source);
    source.id = "changed later";
  }
  EXPECT_EQ(msg.GetSourceId(), "21204");
  msg.SetSource(nullptr);
  EXPECT_EQ(msg.GetSourceId(), "");
  EXPECT_EQ(msg.CanSend(), 1);
}

}  // namespace
