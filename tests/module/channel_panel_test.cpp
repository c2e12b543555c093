// The digital channel panels: the free channels of the board, the fixed channel once saved, the state
// from the host and from events, and the output's switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PanelControlIds.h"
#include "fake_host.h"
#include "loaded_module.h"
#include "panel_helpers.h"

namespace relio::test {
namespace {

// Short names for the channel list and the state box of both channel dialogs.
constexpr int kChannel = panel::kChannelList, kState = panel::kStateCheck;

class ChannelPanel : public ::testing::Test {
 protected:
  // Stores a channel object on board `parent` with the given "chan" text, as a sibling the panel
  // must consider.
  void AddSibling(const std::string& type, const std::string& id, const std::string& parent,
                  const std::string& channel) {
    host_.AddObject(type, id, {{"parent_id", parent}, {"chan", channel}});
  }

  FakeHost host_;
  LoadedModule module_{host_};
  // Both handlers belong to the same module_, so they share one host_.
  vorn::IVornObjectDLLExt& input_ = module_.Handler("DIGITAL_INPUT");
  vorn::IVornObjectDLLExt& output_ = module_.Handler("DIGITAL_OUTPUT");
};

TEST_F(ChannelPanel, OffersTheChannelsNoSiblingUsesOrderedAsText) {
  // Sibling 11 uses channel 3 and sibling 12 uses channel 12. Sibling 13 uses "05", which is not
  // "5" as text, so channel 5 stays free.
  AddSibling("DIGITAL_INPUT", "11", "1", "3");
  AddSibling("DIGITAL_INPUT", "12", "1", "12");
  AddSibling("DIGITAL_INPUT", "13", "1", "05");  // not channel 5
  AddSibling("DIGITAL_INPUT", "21", "2", "0");   // another board's
  AddSibling("DIGITAL_OUTPUT", "14", "1", "1");  // another type
  // The new input is on board 1 and has no channel yet.
  Msg object("DIGITAL_INPUT", "15", "", "parent_id<1>");
  auto panel = LoadedModule::OpenPanel(input_, object);
  // The 16 channels minus 3 and 12 leave 14 items, sorted as text, so "10" comes before "2".
  EXPECT_EQ(ComboItems(*panel, kChannel), (std::vector<std::string>{"0", "1", "10", "11", "13", "14", "15",
                                                                    "2", "4", "5", "6", "7", "8", "9"}));
  EXPECT_TRUE(panel->IsEnabled(kChannel));
  // No channel is preselected.
  EXPECT_EQ(panel->ComboGetSel(kChannel), -1);

  ASSERT_TRUE(panel->UserSelect(kChannel, "10"));
  // Saving stores the selected channel. The list then shrinks to that one item and is disabled, so
  // the channel is fixed.
  input_.OnPanelSave(panel.get(), object);
  EXPECT_EQ(GetParam(object, "chan"), "10");
  EXPECT_EQ(ComboItems(*panel, kChannel), std::vector<std::string>{"10"});
  EXPECT_EQ(panel->GetText(kChannel), "10");
  EXPECT_FALSE(panel->IsEnabled(kChannel));
  input_.OnPanelExit(panel.get());
}

TEST_F(ChannelPanel, AStoredChannelIsShownAloneWhateverTheSiblingsUse) {
  AddSibling("DIGITAL_OUTPUT", "11", "1", "7");
  Msg object("DIGITAL_OUTPUT", "15", "", "parent_id<1>,chan<7>");
  auto panel = LoadedModule::OpenPanel(output_, object);
  // A stored channel is shown even though sibling 11 also uses 7; the free-channel check applies
  // only before a channel is stored.
  EXPECT_EQ(ComboItems(*panel, kChannel), std::vector<std::string>{"7"});
  EXPECT_EQ(panel->GetText(kChannel), "7");
  EXPECT_FALSE(panel->IsEnabled(kChannel));
  output_.OnPanelExit(panel.get());
}

TEST_F(ChannelPanel, ANinthOutputHasNoChannelToChooseAndSavingStoresNothing) {
  // Eight outputs use channels 0 to 7, so no output channel is left on board 1.
  for (int channel = 0; channel < 8; ++channel) {
    AddSibling("DIGITAL_OUTPUT", "1" + std::to_string(channel), "1", std::to_string(channel));
  }
  Msg object("DIGITAL_OUTPUT", "20", "", "parent_id<1>");
  auto panel = LoadedModule::OpenPanel(output_, object);
  EXPECT_TRUE(ComboItems(*panel, kChannel).empty());
  // The empty list stays enabled, but saving with nothing selected leaves "chan" unset.
  EXPECT_TRUE(panel->IsEnabled(kChannel));
  output_.OnPanelSave(panel.get(), object);
  EXPECT_EQ(object.FindParam("chan"), nullptr);
  output_.OnPanelExit(panel.get());
}

TEST_F(ChannelPanel, LoadShowsTheHostsStateAndLeavesTheBoxForAnyOtherText) {
  struct Case {
    std::string state;
    int before;
    int after;
  };
  // Each case sets the box to `before`, then loads. Only "ON" and "OFF" change the box; an empty
  // state and the lowercase "on" leave it as it was.
  for (const Case& c : {Case{"ON", 0, 1}, Case{"OFF", 1, 0}, Case{"", 1, 1}, Case{"on", 0, 0}}) {
    SCOPED_TRACE(c.state);
    // Each iteration replaces object 5's state, since AddObject overwrites the same key.
    host_.AddObject("DIGITAL_INPUT", "5", {{"parent_id", "1"}, {"chan", "2"}}, c.state);
    Msg object("DIGITAL_INPUT", "5", "", "parent_id<1>,chan<2>");
    // The panel is built and initialised by hand rather than with OpenPanel so that the box can be
    // preset before the load.
    auto panel = LoadedModule::MakePanel(input_, "5");
    input_.OnPanelInit(panel.get());
    panel->SetCheck(kState, c.before);
    input_.OnPanelLoad(panel.get(), object);
    EXPECT_EQ(panel->GetCheck(kState), c.after);
    input_.OnPanelExit(panel.get());
  }
}

TEST_F(ChannelPanel, LoadAsksTheHostForTheStateWithTheObjectsOwnType) {
  // The host keeps states per type and id: an object of another type than the handler's is looked up
  // under its own type.
  host_.AddObject("DIGITAL_OUTPUT", "5", {{"parent_id", "1"}, {"chan", "2"}}, "ON");
  host_.AddObject("DIGITAL_INPUT", "5", {{"parent_id", "1"}, {"chan", "2"}}, "OFF");
  Msg object("DIGITAL_OUTPUT", "5", "", "parent_id<1>,chan<2>");
  // The input handler is given an output object; the box shows the output's ON, not the input's
  // OFF.
  auto panel = LoadedModule::MakePanel(input_, "5");
  input_.OnPanelInit(panel.get());
  input_.OnPanelLoad(panel.get(), object);
  EXPECT_EQ(panel->GetCheck(kState), 1);
  input_.OnPanelExit(panel.get());
}

TEST_F(ChannelPanel, EventsOfTheShownObjectSetTheBox) {
  for (vorn::IVornObjectDLLExt* handler : {&input_, &output_}) {
    const std::string type = handler->GetType();
    SCOPED_TRACE(type);
    Msg object(type, "5", "", "parent_id<1>,chan<2>");
    auto panel = LoadedModule::OpenPanel(*handler, object);
    struct Case {
      Event event;
      int check;
    };
    // Only ON and OFF events whose type and id match the shown object change the box. Another id,
    // an empty action, another type and REBOOT all leave it unchanged. OnEvent answers 1 in every
    // case.
    for (Case& c : std::vector<Case>{{Event(type, "5", "ON"), 1},
                                     {Event(type, "6", "OFF"), 1},  // another object
                                     {Event(type, "5", ""), 1},     // a state neither on nor off
                                     {Event("WATCHDOG", "5", "OFF"), 1},
                                     {Event(type, "5", "OFF"), 0},
                                     {Event(type, "5", "REBOOT"), 0}}) {
      EXPECT_EQ(handler->OnEvent(c.event), 1);
      EXPECT_EQ(panel->GetCheck(kState), c.check) << c.event.ToString();
    }
    handler->OnPanelExit(panel.get());
    // After the exit this event finds no bound panel, so the box keeps the 0 from the last OFF.
    Event late(type, "5", "ON");
    handler->OnEvent(late);
    EXPECT_EQ(panel->GetCheck(kState), 0) << "no panel is bound after the exit";
  }
}

TEST_F(ChannelPanel, EachClickOnTheOutputsBoxSendsOneBareSwitch) {
  Msg object("DIGITAL_OUTPUT", "15", "", "parent_id<1>,chan<2>");
  auto panel = LoadedModule::OpenPanel(output_, object);
  // The host holds no state for object 15, so the first click sends ON and the second OFF. Each
  // react carries no parameters.
  for (const char* expected : {"DIGITAL_OUTPUT|15|ON|", "DIGITAL_OUTPUT|15|OFF|"}) {
    host_.ClearSent();
    ASSERT_TRUE(panel->UserClick(kState));
    output_.OnPanelCommand(panel.get(), kState);
    const std::vector<Msg> reacts = host_.Reacts();
    ASSERT_EQ(reacts.size(), 1u);
    EXPECT_EQ(reacts[0].ToString(), expected);
  }
  host_.ClearSent();
  // A command from another control sends no switch.
  output_.OnPanelCommand(panel.get(), kChannel);
  EXPECT_TRUE(host_.Reacts().empty());
  output_.OnPanelExit(panel.get());
}

TEST_F(ChannelPanel, TheInputsBoxCannotBeClickedAndSendsNothing) {
  Msg object("DIGITAL_INPUT", "15", "", "parent_id<1>,chan<2>");
  auto panel = LoadedModule::OpenPanel(input_, object);
  // The input's box rejects the user's click, and a command on it sends nothing.
  EXPECT_FALSE(panel->UserClick(kState));
  input_.OnPanelCommand(panel.get(), kState);
  EXPECT_TRUE(host_.Reacts().empty());
  input_.OnPanelExit(panel.get());
}

TEST_F(ChannelPanel, PanelOperationsUseThePanelTheyAreGiven) {
  // A second init binds a second panel; operations that pass the first still act on the first.
  host_.AddObject("DIGITAL_OUTPUT", "15", {{"parent_id", "1"}, {"chan", "2"}}, "ON");
  Msg object("DIGITAL_OUTPUT", "15", "", "parent_id<1>,chan<2>");
  auto first = LoadedModule::MakePanel(output_, "15");
  auto second = LoadedModule::MakePanel(output_, "16");
  output_.OnPanelInit(first.get());
  output_.OnPanelInit(second.get());

  output_.OnPanelLoad(first.get(), object);
  EXPECT_EQ(first->GetCheck(kState), 1);
  EXPECT_EQ(second->GetCheck(kState), 0);

  host_.ClearSent();
  first->SetCheck(kState, 0);
  second->SetCheck(kState, 1);
  // The command reads the box of the panel it is passed, so it sends the first panel's unchecked
  // state as OFF for object 15.
  output_.OnPanelCommand(first.get(), kState);
  ASSERT_EQ(host_.Reacts().size(), 1u);
  EXPECT_EQ(host_.Reacts()[0].ToString(), "DIGITAL_OUTPUT|15|OFF|");

  // Events go to the bound (second) panel only; the first one's exit leaves it bound.
  output_.OnPanelExit(first.get());
  // The event goes to the most recently initialised panel, which is still bound after the first
  // panel's exit, so its box drops from 1 to 0.
  Event on("DIGITAL_OUTPUT", "16", "OFF");
  output_.OnEvent(on);
  EXPECT_EQ(second->GetCheck(kState), 0);
  output_.OnPanelExit(second.get());
}

}  // namespace
}  // namespace relio::test
