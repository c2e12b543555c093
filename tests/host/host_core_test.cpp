/*
 * Tests HostCore and HostPanel in one process against FakeHandler instances. The fixture attaches
 * the handlers and loads panel templates from kPanels. Each test then drives the core through its
 * object, query, event and panel calls and compares what each handler recorded. The last test
 * injects events from a second thread while panels open, save and close.
 */
#include "host/HostCore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FakeHandler.h"
#include "host/HostPanel.h"

namespace host {
namespace {

using test::FakeHandler;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both templates are named the way FakeHandler builds dialog names and share 1100 (id, read-only),
// 1101 (name), 1099 (disable switch), 1104 (parent list) and 1010 (value edit); the board's 1169
// starts hidden and the channel's 1171 starts disabled, for the refused-action tests.
constexpr const char* kPanels = R"(
DIALOG IDD_BOARD_SETUP 390 244 "MS Sans Serif" 8
  EDIT 1100 7 7 35 12 "" readonly
  EDIT 1101 45 7 100 12 ""
  CHECKBOX 1099 93 25 52 8 "Disable" auto
  DROPLIST 1104 7 37 138 81 "" sorted
  EDIT 1010 200 14 79 12 ""
  BUTTON 1169 200 30 100 11 "Generate" hidden
END
DIALOG IDD_CHANNEL_SETUP 390 244 "MS Sans Serif" 8
  EDIT 1100 7 7 35 12 "" readonly
  EDIT 1101 45 7 100 12 ""
  CHECKBOX 1099 93 25 52 8 "Disable" auto
  DROPLIST 1104 7 37 138 81 "" sorted
  EDIT 1010 200 14 79 12 ""
  CHECKBOX 1171 200 30 20 12 "" auto disabled
END
)";

// The name joins type and id with a space, so Object("CHANNEL", "10", "2") is named "CHANNEL 10";
// parentType is not set here.
HostObject Object(std::string type, std::string id, std::string parentId, ParamMap params = {}) {
  HostObject object;
  object.type = std::move(type);
  object.id = std::move(id);
  object.parentId = std::move(parentId);
  object.name = object.type + " " + object.id;
  object.params = std::move(params);
  return object;
}

// A core with two fake types: boards under the runner object, channels under boards.
class HostCoreTest : public ::testing::Test {
 protected:
  HostCoreTest() {
    // Ownership of the array and the handlers passes to the core through AttachHandlers; the
    // fixture keeps only raw pointers to read recorded calls.
    auto* array = new vorn::CVornObjectDLLExtArray;
    // Boards take HostCore::kSlaveType as parent type, so they hang under the runner object, whose
    // id "1204" matches FakeHandler's GetSlaveId.
    board = new FakeHandler(core, "BOARD", HostCore::kSlaveType, &journal);
    channel = new FakeHandler(core, "CHANNEL", "BOARD", &journal);
    array->Add(board);
    array->Add(channel);
    // A second BOARD handler; attaching keeps the first handler of a type and must release this
    // one.
    array->Add(new FakeHandler(core, "BOARD", HostCore::kSlaveType, &journal));  // a repeated type
    core.AttachHandlers(array);
    core.SetResources(host::ParsePanelResources(kPanels));
  }

  // Declared before core, so it is destroyed after it: the core's destruction releases handlers
  // that write here.
  std::vector<std::string> journal;
  HostCore core;
  FakeHandler* board;
  FakeHandler* channel;
};

TEST_F(HostCoreTest, AttachKeepsOneHandlerPerTypeAndAddsTheRunnerObject) {
  EXPECT_THAT(core.Types(), ElementsAre("BOARD", "CHANNEL"));
  EXPECT_EQ(core.Handler("BOARD"), board);
  EXPECT_EQ(core.Handler("SENSOR"), nullptr);
  EXPECT_THAT(journal, ElementsAre("release BOARD")) << "the repeated handler is released at once";
  // The runner object's id and name match what FakeHandler returns from GetSlaveId and
  // GetRunnerName.
  const auto runner = core.tree().Find(HostCore::kSlaveType, "1204");
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->name, "Relio");
}

TEST(HostCoreLifetime, DestructionClosesPanelsThenReleasesEveryHandler) {
  std::vector<std::string> journal;
  std::shared_ptr<HostPanel> panel;
  {
    HostCore core;
    auto* array = new vorn::CVornObjectDLLExtArray;
    array->Add(new FakeHandler(core, "BOARD", HostCore::kSlaveType, &journal));
    core.AttachHandlers(array);
    core.SetResources(host::ParsePanelResources(kPanels));
    ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204")));
    panel = core.OpenPanel("BOARD", "1");
  }
  EXPECT_THAT(journal, ElementsAre("exit BOARD", "release BOARD"));
  EXPECT_FALSE(panel->IsOpen());
  EXPECT_FALSE(panel->Click(1099)) << "a panel outliving its core refuses everything";
}

TEST_F(HostCoreTest, ObjectMessagesCarryTheParent) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204", {{"serial", "S1"}})));
  ASSERT_TRUE(core.CreateObject(Object("CHANNEL", "10", "1", {{"chan", "0"}})));
  // parent_id is added to each message although Object was given only "serial" or "chan"; both
  // messages list keys in name order.
  EXPECT_THAT(board->TakeCalls(), ElementsAre("OnCreate BOARD|1|CREATE|parent_id<1204>,serial<S1>"));
  EXPECT_THAT(channel->TakeCalls(), ElementsAre("OnCreate CHANNEL|10|CREATE|chan<0>,parent_id<1>"));

  ASSERT_TRUE(core.SetObjectDisabled("CHANNEL", "10", true));
  ASSERT_TRUE(core.SetObjectDisabled("CHANNEL", "10", false));
  // Replay sends INIT to the board as well as the channel, hence the single INIT in the board's
  // list below.
  core.ReplayInit();
  ASSERT_TRUE(core.DeleteObject("CHANNEL", "10"));
  EXPECT_THAT(channel->TakeCalls(), ElementsAre("OnDisable CHANNEL|10|DISABLE|chan<0>,parent_id<1>",
                                                "OnEnable CHANNEL|10|ENABLE|chan<0>,parent_id<1>",
                                                "OnInit CHANNEL|10|INIT|chan<0>,parent_id<1>",
                                                "OnDelete CHANNEL|10|DELETE|chan<0>,parent_id<1>"));
  EXPECT_THAT(board->TakeCalls(), ElementsAre("OnInit BOARD|1|INIT|parent_id<1204>,serial<S1>"));
  EXPECT_FALSE(core.tree().Contains("CHANNEL", "10"));
}

TEST_F(HostCoreTest, ObjectChangesThatCannotHappenAreRefusedSilently) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204")));
  // Drains the create call so the IsEmpty checks below see only what the refused calls caused.
  board->TakeCalls();
  EXPECT_FALSE(core.CreateObject(Object("BOARD", "1", "1204"))) << "exists";
  EXPECT_FALSE(core.CreateObject(Object("CHANNEL", "10", "9"))) << "no parent";
  EXPECT_FALSE(core.CreateObject(Object("SENSOR", "1", "1"))) << "no handler";
  EXPECT_FALSE(core.CreateObject(Object("CHANNEL", "", "1"))) << "no id";
  EXPECT_FALSE(core.DeleteObject("CHANNEL", "10"));
  EXPECT_FALSE(core.SetObjectDisabled("CHANNEL", "10", true));
  EXPECT_THAT(board->Calls(), IsEmpty());
  EXPECT_THAT(channel->Calls(), IsEmpty());
}

TEST_F(HostCoreTest, ReplayInitsParentsBeforeChildren) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "2", "1204")));
  ASSERT_TRUE(core.CreateObject(Object("CHANNEL", "20", "2")));
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204")));
  board->TakeCalls();
  channel->TakeCalls();
  std::vector<std::string> order;
  // All lists parents before children and, within a type, ids in number order, so BOARD 1 precedes
  // BOARD 2 although it was created later.
  for (const auto& object : core.tree().All()) order.push_back(object.type + " " + object.id);
  EXPECT_THAT(order, ElementsAre("SLAVE 1204", "BOARD 1", "BOARD 2", "CHANNEL 20"));
}

TEST_F(HostCoreTest, CreateObjectEventCreatesBeforeReturning) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "3", "1204")));
  struct Case {
    const char* name;
    const char* params;
    std::int32_t result;
  };
  const Case cases[] = {
      {"a channel", "objtype<CHANNEL>,objid<30>,parent_id<3>,name<CHANNEL 3.30>,disable<0>,chan<0>", 1},
      {"a disabled one", "objtype<CHANNEL>,objid<31>,parent_id<3>,name<CHANNEL 3.31>,disable<1>,chan<1>", 1},
      {"the same id again", "objtype<CHANNEL>,objid<30>,parent_id<3>,name<x>,disable<0>,chan<5>", 0},
      {"under a missing parent", "objtype<CHANNEL>,objid<40>,parent_id<4>,name<x>,disable<0>", 0},
      {"of an unknown type", "objtype<SENSOR>,objid<1>,parent_id<3>,name<x>,disable<0>", 0},
      {"without an id", "objtype<CHANNEL>,parent_id<3>,name<x>,disable<0>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Event event("CORE", "", "CREATE_OBJECT", c.params);
    // SendEvent answers 1 when the object was created and 0 when the event was refused.
    EXPECT_EQ(core.SendEvent(event), c.result);
  }
  EXPECT_THAT(core.tree().Ids("CHANNEL"), ElementsAre("30", "31"));
  const auto first = core.tree().Find("CHANNEL", "30");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parentType, "BOARD");
  EXPECT_EQ(first->parentId, "3");
  EXPECT_EQ(first->name, "CHANNEL 3.30");
  EXPECT_FALSE(first->disabled);
  EXPECT_EQ(first->params, (ParamMap{{"chan", "0"}})) << "object fields are not parameters";
  EXPECT_TRUE(core.tree().Find("CHANNEL", "31")->disabled);
  EXPECT_THAT(channel->Calls(), ElementsAre("OnCreate CHANNEL|30|CREATE|chan<0>,parent_id<3>",
                                            "OnCreate CHANNEL|31|CREATE|chan<1>,parent_id<3>"));
  // Every CORE event is kept, the refused ones included, so the count equals all six cases.
  EXPECT_EQ(core.CoreEvents().size(), std::size(cases));
}

TEST_F(HostCoreTest, QueriesAnswerFromTheTree) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204", {{"serial", "S1"}})));
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "2", "1204", {{"serial", "S2"}})));
  ASSERT_TRUE(core.CreateObject(Object("CHANNEL", "10", "1", {{"chan", "0"}})));
  ASSERT_TRUE(core.CreateObject(Object("CHANNEL", "11", "1", {{"chan", ""}})));
  ASSERT_TRUE(core.CreateObject(Object("CHANNEL", "20", "2", {{"chan", "0"}})));

  EXPECT_EQ(core.FindObjectByParam("BOARD", "serial", "S2"), "2");
  EXPECT_EQ(core.FindObjectByParam("BOARD", "serial", "S3"), "");
  EXPECT_EQ(core.FindObjectByParam("CHANNEL", "chan", ""), "11") << "an empty stored value matches";
  EXPECT_EQ(core.FindObjectByParam("CHANNEL", "missing", ""), "") << "an absent parameter does not";
  // parent_id is matched like a parameter although the tree keeps it outside params.
  EXPECT_EQ(core.FindObjectByParam("CHANNEL", "parent_id", "2"), "20");
  EXPECT_EQ(core.GetObjectParam("CHANNEL", "20", "parent_id"), "2");
  EXPECT_EQ(core.GetObjectParam("CHANNEL", "20", "chan"), "0");
  EXPECT_EQ(core.GetObjectParam("CHANNEL", "99", "chan"), "");
  EXPECT_EQ(core.GetObjectParam(nullptr, nullptr, nullptr), "");

  // Starts non-empty to show that GetObjectIds replaces the array's content rather than appending
  // to it.
  vorn::CStringArray ids{"stale"};
  EXPECT_EQ(core.GetObjectIds("CHANNEL", ids, 0), 3);
  EXPECT_THAT(ids, ElementsAre("10", "11", "20"));
  EXPECT_EQ(core.GetChildObjectIds("BOARD", "1", "CHANNEL", ids), 2);
  EXPECT_THAT(ids, ElementsAre("10", "11"));
  // A parent that does not exist gives 0 and an emptied array.
  EXPECT_EQ(core.GetChildObjectIds("BOARD", "3", "CHANNEL", ids), 0);
  EXPECT_THAT(ids, IsEmpty());

  std::uint64_t out = 7;
  // A type parameter counts as available until SetTypeParamAvailable turns off that one name for
  // that one type; the other name, the other type and a null out pointer still answer 1.
  EXPECT_EQ(core.IsTypeParamAvailable("CHANNEL", "minimum", &out), 1);
  core.SetTypeParamAvailable("CHANNEL", "minimum", false);
  EXPECT_EQ(core.IsTypeParamAvailable("CHANNEL", "minimum", &out), 0);
  EXPECT_EQ(core.IsTypeParamAvailable("CHANNEL", "maximum", nullptr), 1);
  EXPECT_EQ(core.IsTypeParamAvailable("BOARD", "minimum", nullptr), 1);
}

TEST_F(HostCoreTest, EventsKeepTheLastSwitchStateAndReachTheirHandler) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204")));
  ASSERT_TRUE(core.CreateObject(Object("CHANNEL", "10", "1")));
  channel->TakeCalls();
  struct Case {
    const char* action;
    const char* state;
  };
  // Only ON and OFF set the state, so "" and "ALARM" leave the ON set by the first case.
  const Case cases[] = {{"ON", "ON"}, {"", "ON"}, {"ALARM", "ON"}, {"OFF", "OFF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(core.InjectEvent(Event("CHANNEL", "10", c.action)), 1);
    EXPECT_EQ(core.GetObjectState("CHANNEL", "10"), c.state);
  }
  EXPECT_EQ(core.InjectEvent(Event("SENSOR", "1", "CHANGE")), 0) << "no handler";
  // An unknown id still reaches the handler, but no state is kept for it.
  EXPECT_EQ(core.InjectEvent(Event("CHANNEL", "99", "ON")), 1) << "the handler decides about unknown ids";
  EXPECT_EQ(core.GetObjectState("CHANNEL", "99"), "");
  // Four cases plus the unknown id make five calls; the SENSOR event reached no handler.
  EXPECT_EQ(channel->Calls().size(), 5u);

  // The last event and the last value are kept beside the switch state.
  Event reading("CHANNEL", "10", "CHANGE");
  reading.SetParam("value", "70");
  core.InjectEvent(reading);
  core.InjectEvent(Event("CHANNEL", "10", "ALARM"));
  // Traced: the CHANGE sets value "70", ALARM then becomes the last event, and neither is ON or
  // OFF, so the state stays OFF from the last case above.
  const auto object = core.tree().Find("CHANNEL", "10");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->lastEvent, "ALARM");
  EXPECT_EQ(object->value, "70");
  EXPECT_EQ(object->state, "OFF");
}

// Ids of digits are listed by their number, others as text after them.
TEST_F(HostCoreTest, IdsOfDigitsAreInNumericOrder) {
  ASSERT_TRUE(core.CreateObject(Object("BOARD", "1", "1204")));
  // Mixed ids: "110" sorts after "12" by number, though it comes first as text, and "x2" has no
  // number so it comes last.
  for (const char* id : {"110", "12", "9", "10", "x2", "11"}) {
    ASSERT_TRUE(core.CreateObject(Object("CHANNEL", id, "1"))) << id;
  }
  vorn::CStringArray ids;
  EXPECT_EQ(core.GetObjectIds("CHANNEL", ids, 0), 6);
  EXPECT_THAT(ids, ElementsAre("9", "10", "11", "12", "110", "x2"));
  std::vector<std::string> listed;
  for (const HostObject& object : core.tree().All()) {
    if (object.type == "CHANNEL") listed.push_back(object.id);
  }
  EXPECT_THAT(listed, ElementsAre("9", "10", "11", "12", "110", "x2"));
}

TEST_F(HostCoreTest, ReactsAreCollectedInOrder) {
  React first("CHANNEL", "10", "ON");
  React second("CHANNEL", "10", "OFF");
  core.SendReact(first);
  core.SendReact(second);
  ASSERT_EQ(core.Reacts().size(), 2u);
  // TakeReacts hands over the collected reacts and empties the list, as the last check shows.
  const auto taken = core.TakeReacts();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].ToString(), first.ToString());
  EXPECT_EQ(taken[1].GetAction(), "OFF");
  EXPECT_TRUE(core.Reacts().empty());
}

class HostPanelTest : public HostCoreTest {
 protected:
  HostPanelTest() {
    EXPECT_TRUE(core.CreateObject(Object("BOARD", "1", "1204")));
    EXPECT_TRUE(core.CreateObject(Object("BOARD", "2", "1204")));
    // The channel hangs under board 2, not the first board, so the panel's parent selection and
    // parent_id show the real parent.
    EXPECT_TRUE(core.CreateObject(Object("CHANNEL", "10", "2", {{"value", "5"}})));
    board->TakeCalls();
    channel->TakeCalls();
  }
};

TEST_F(HostPanelTest, OpenFillsTheCommonPartThenInitsAndLoads) {
  const auto panel = core.OpenPanel("CHANNEL", "10");
  // OnPanelInit already sees "10" in control 1100, so the common part is filled before init; the
  // load message has an empty action.
  EXPECT_THAT(channel->TakeCalls(),
              ElementsAre("OnPanelInit 10", "OnPanelLoad CHANNEL|10||parent_id<2>,value<5>"));
  const auto& model = panel->model();
  EXPECT_EQ(model.GetText(1100), "10");
  EXPECT_EQ(model.GetText(1101), "CHANNEL 10");
  EXPECT_EQ(model.GetCheck(1099), 0);
  EXPECT_EQ(model.ComboCount(1104), 2) << "the boards a channel may hang under";
  // The parent list offers both boards and selects the current parent.
  EXPECT_EQ(model.GetText(1104), "2");
  // Put there by FakeHandler's OnPanelLoad from the stored "value".
  EXPECT_EQ(model.GetText(1010), "5");
}

TEST_F(HostPanelTest, OnlyAcceptedUserActionsReachTheModule) {
  const auto panel = core.OpenPanel("CHANNEL", "10");
  channel->TakeCalls();
  // Each accepted action reaches the handler as one OnPanelCommand; the refused ones below
  // (read-only, disabled, an item not in the list) never do.
  EXPECT_TRUE(panel->Type(1010, "7"));
  EXPECT_FALSE(panel->Type(1100, "11")) << "read-only";
  EXPECT_FALSE(panel->Click(1171)) << "disabled";
  // Enabling goes straight to the model, which the user's Click cannot do.
  panel->model().Enable(1171, true);
  EXPECT_TRUE(panel->Click(1171));
  EXPECT_EQ(panel->model().GetCheck(1171), 1) << "toggled before the module hears of it";
  EXPECT_TRUE(panel->Select(1104, "1"));
  EXPECT_FALSE(panel->Select(1104, "9"));
  EXPECT_THAT(channel->TakeCalls(),
              ElementsAre("OnPanelCommand 1010", "OnPanelCommand 1171", "OnPanelCommand 1104"));
}

TEST_F(HostPanelTest, SaveStoresBeforeOnChange) {
  const auto panel = core.OpenPanel("CHANNEL", "10");
  ASSERT_TRUE(panel->Type(1010, "42"));
  ASSERT_TRUE(panel->Type(1101, "renamed"));
  channel->TakeCalls();
  ASSERT_TRUE(panel->Save());
  EXPECT_THAT(channel->TakeCalls(),
              ElementsAre("OnPanelSave CHANNEL|10||parent_id<overwritten>,value<42>",
                          "OnChange CHANNEL|10|CHANGE|parent_id<2>,value<42> stored=42"));
  const auto stored = core.tree().Find("CHANNEL", "10");
  EXPECT_EQ(stored->params, (ParamMap{{"value", "42"}})) << "the parent is the tree's, not a parameter";
  EXPECT_EQ(stored->parentId, "2");
  EXPECT_EQ(stored->name, "renamed");
}

TEST_F(HostPanelTest, SavingTheDisableSwitchNotifiesAfterTheChange) {
  const auto panel = core.OpenPanel("CHANNEL", "10");
  ASSERT_TRUE(panel->Click(1099));
  channel->TakeCalls();
  ASSERT_TRUE(panel->Save());
  const auto calls = channel->TakeCalls();
  // Save, change and disable, in that order: the switch is notified only after the change.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].rfind("OnChange ", 0), 0u);
  EXPECT_EQ(calls[2], "OnDisable CHANNEL|10|DISABLE|parent_id<2>,value<5>");
  EXPECT_TRUE(core.tree().Find("CHANNEL", "10")->disabled);
  ASSERT_TRUE(panel->Save());
  // The switch is unchanged now, so only save and change are recorded.
  EXPECT_EQ(channel->TakeCalls().size(), 2u) << "no second notification without a change";
}

TEST_F(HostPanelTest, OnePanelPerTypeAndCloseExitsOnce) {
  auto panel = core.OpenPanel("CHANNEL", "10");
  // A second panel of a type already open is refused, even for the same object.
  EXPECT_THROW(core.OpenPanel("CHANNEL", "10"), HostError);
  const auto boardPanel = core.OpenPanel("BOARD", "1");
  EXPECT_FALSE(boardPanel->Click(1169)) << "hidden by the template";
  boardPanel->ShowControl(1169);
  EXPECT_TRUE(boardPanel->Click(1169));
  // Closing twice must exit only once, and a closed panel refuses save and typing.
  panel->Close();
  panel->Close();
  EXPECT_FALSE(panel->Save());
  EXPECT_FALSE(panel->Type(1010, "1"));
  const auto calls = channel->TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnPanelExit"), 1);
  panel = core.OpenPanel("CHANNEL", "10");
  // Dropping the last reference to an open panel closes it, which frees its type for the next
  // open.
  panel.reset();
  EXPECT_EQ(channel->TakeCalls().back(), "OnPanelExit") << "dropping an open panel closes it";
  EXPECT_NO_THROW(core.OpenPanel("CHANNEL", "10"));
}

TEST_F(HostPanelTest, OpeningWhatIsMissingThrows) {
  EXPECT_THROW(core.OpenPanel("SENSOR", "1"), HostError);
  EXPECT_THROW(core.OpenPanel("CHANNEL", "99"), HostError);
  // Without templates there is no dialog to build, so even an existing object's panel cannot open.
  core.SetResources(host::PanelResources{});
  EXPECT_THROW(core.OpenPanel("CHANNEL", "10"), HostError);
}

TEST(HostCoreLoad, RefusesFilesThatAreNoModule) {
  HostCore core;
  // An existing file that is no module, named by its lack of resources; a failed load leaves no
  // type attached.
  EXPECT_THROW(core.LoadModule("/proc/self/exe"), HostError) << "no resources";
  EXPECT_THROW(core.LoadModule("/nonexistent/Relio.mdl"), HostError);
  EXPECT_TRUE(core.Types().empty());
}

// Events arrive on the runner's receive thread while the user works the panel and saves.
TEST_F(HostPanelTest, EventsFromAnotherThreadWhilePanelsOpenAndSave) {
  std::atomic<bool> stop{false};
  std::thread runner([&] {
    // The event thread sends at least 1000 events and keeps going until the panel loop ends, so
    // events overlap every round.
    for (int i = 0; i < 1000 || !stop; ++i) core.InjectEvent(Event("CHANNEL", "10", i % 2 ? "ON" : "OFF"));
  });
  for (int round = 0; round < 200; ++round) {
    auto panel = core.OpenPanel("CHANNEL", "10");
    panel->Type(1010, std::to_string(round));
    panel->Save();
    panel->Close();
  }
  stop = true;
  runner.join();
  // The last round saves 199, and no event changes "value", so the stored value must be that
  // round's.
  EXPECT_EQ(core.GetObjectParam("CHANNEL", "10", "value"), "199");
  const std::string state = core.GetObjectState("CHANNEL", "10");
  // Either switch state is valid, since it depends on which event came last.
  EXPECT_TRUE(state == "ON" || state == "OFF");
}

}  // namespace
}  // namespace host
