// The board's panel: discovery, the list of unused boards, choosing and saving a board's identity, and
// the generation of its device tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PanelControlIds.h"
#include "fake_host.h"
#include "loaded_module.h"
#include "panel_helpers.h"

namespace relio::test {
namespace {

// Short names for the board dialog's control ids, used by every test in this file.
constexpr int kDevices = panel::kDeviceList, kSerial = panel::kSerialEdit, kBrand = panel::kBrandEdit,
              kModel = panel::kModelEdit, kFirmware = panel::kFirmwareEdit,
              kGenerate = panel::kGenerateButton;
// The four identity edits in the order Texts reads them, so each expected vector below lists
// serial, brand, model and firmware in that order.
const std::vector<int> kIdentity = {kSerial, kBrand, kModel, kFirmware};

// Builds the "FOUND" report of one board with its four identity parameters; the defaults let a
// test vary only the serial.
Event Found(const std::string& serial, const std::string& brand = "Brand", const std::string& model = "Model",
            const std::string& firmware = "273") {
  Event found("RELIO", "", "FOUND");
  found.SetParam("brand", brand);
  found.SetParam("model", model);
  found.SetParam("firmware", firmware);
  found.SetParam("serial", serial);
  return found;
}

// Each test gets a new FakeHost and a module loaded against it. The members are built in
// declaration order: host_ first, so the module is created with a live host, then board_, which
// looks up the handler in module_. They are destroyed in reverse, so the handlers are released
// before the host goes away.
class BoardPanel : public ::testing::Test {
 protected:
  FakeHost host_;
  LoadedModule module_{host_};
  // The reference points at a handler that module_ owns, so it is valid for the fixture's lifetime
  // only.
  vorn::IVornObjectDLLExt& board_ = module_.Handler("RELIO");
};

TEST_F(BoardPanel, OpeningAsksForDiscoveryAndListsOnlyUnusedBoards) {
  // Object 1 already stores serial USED, so a report of USED must be left out of the list of
  // unused boards.
  host_.AddObject("RELIO", "1", {{"serial", "USED"}});
  // Object 2 has no parameters, so its panel opens with no stored identity.
  Msg object("RELIO", "2", "");
  auto panel = LoadedModule::OpenPanel(board_, object);

  // Opening sends exactly one react, the discovery request. It has the board type, an empty id,
  // the action DISCOVER and no parameters.
  const std::vector<Msg> reacts = host_.Reacts();
  ASSERT_EQ(reacts.size(), 1u);
  EXPECT_EQ(reacts[0].ToString(), "RELIO||DISCOVER|");

  // There are four reports: A1 twice with different brand, model and firmware, USED, and B2. The
  // handler answers each one with 1.
  for (Event found : {Found("A1", "Old"), Found("USED"), Found("B2"), Found("A1", "New", "M2", "274")}) {
    EXPECT_EQ(board_.OnEvent(found), 1);
  }
  // A1 is listed once despite two reports, and USED is missing because object 1 already uses it.
  EXPECT_EQ(ComboItems(*panel, kDevices), (std::vector<std::string>{"A1", "B2"}));
  EXPECT_TRUE(panel->IsEnabled(kDevices));
  // Generate stays disabled while the object has no stored identity.
  EXPECT_FALSE(panel->IsEnabled(kGenerate));
  // Reports only fill the list. The edits are filled when a listed board is chosen and the list's
  // command arrives.
  EXPECT_EQ(Texts(*panel, kIdentity), (std::vector<std::string>{"", "", "", ""}));

  // The later report of A1 replaced its record.
  ASSERT_TRUE(panel->UserSelect(kDevices, "A1"));
  // The command on the device list copies the selected board's record into the four edits. Here
  // that is the second report of A1.
  board_.OnPanelCommand(panel.get(), kDevices);
  EXPECT_EQ(Texts(*panel, kIdentity), (std::vector<std::string>{"A1", "New", "M2", "274"}));
  // Each panel is exited so that the handler releases its binding before the fixture tears down.
  board_.OnPanelExit(panel.get());
}

// Reports reach a panel's list only between its opening and its exit.
TEST_F(BoardPanel, BoardsReportedWhileNoPanelIsOpenAreNotListed) {
  Event early = Found("EARLY");
  // This report arrives before any panel is open, so nothing keeps it.
  board_.OnEvent(early);
  Msg object("RELIO", "2", "");
  auto panel = LoadedModule::OpenPanel(board_, object);
  // Opening does not replay EARLY.
  EXPECT_TRUE(ComboItems(*panel, kDevices).empty());

  Event listed = Found("LISTED");
  // LISTED arrives while the panel is open, but the exit below discards it.
  board_.OnEvent(listed);
  board_.OnPanelExit(panel.get());
  EXPECT_TRUE(ComboItems(*panel, kDevices).empty()) << "closing empties the list";
  Event late = Found("LATE");
  // A report after the exit no longer reaches the closed panel.
  board_.OnEvent(late);
  EXPECT_TRUE(ComboItems(*panel, kDevices).empty());

  // Sent messages are cleared so that the count below covers only the reopening.
  host_.ClearSent();
  auto reopened = LoadedModule::OpenPanel(board_, object);
  ASSERT_EQ(host_.Reacts().size(), 1u);
  EXPECT_EQ(host_.Reacts()[0].GetAction(), "DISCOVER");
  // The reopened panel starts with an empty list: neither LISTED nor LATE carried over from the
  // previous session.
  EXPECT_TRUE(ComboItems(*reopened, kDevices).empty());
  board_.OnPanelExit(reopened.get());
}

TEST_F(BoardPanel, ChoosingAndSavingStoresTheIdentityAndFixesIt) {
  Msg object("RELIO", "2", "");
  auto panel = LoadedModule::OpenPanel(board_, object);
  Event found = Found("S-9", "Maker", "IO-16", "273");
  board_.OnEvent(found);

  // The list's command without a selection changes no edit.
  board_.OnPanelCommand(panel.get(), kDevices);  // no selection yet: nothing
  EXPECT_EQ(panel->GetText(kSerial), "");
  ASSERT_TRUE(panel->UserSelect(kDevices, "S-9"));
  board_.OnPanelCommand(panel.get(), kDevices);
  // Saving writes the four identity values of the chosen board into the object's parameters.
  board_.OnPanelSave(panel.get(), object);

  // ToSortedText lists the parameters sorted by name as name<value>, so the order here does not
  // depend on the order in which they were set.
  EXPECT_EQ(object.ToSortedText(), "RELIO|2||brand<Maker>,firmware<273>,model<IO-16>,serial<S-9>");
  // Once an identity is saved, the device list is disabled and Generate is enabled.
  EXPECT_FALSE(panel->IsEnabled(kDevices));
  EXPECT_TRUE(panel->IsEnabled(kGenerate));
  // Generate is enabled but hidden, so only a direct command reaches it.
  EXPECT_FALSE(panel->IsShown(kGenerate)) << "the module never shows the generate button";

  // Loaded again, the stored identity is shown and cannot be changed.
  board_.OnPanelLoad(panel.get(), object);
  // A stored serial fills the edits from the object itself and clears any list selection (-1).
  EXPECT_EQ(Texts(*panel, kIdentity), (std::vector<std::string>{"S-9", "Maker", "IO-16", "273"}));
  EXPECT_EQ(panel->ComboGetSel(kDevices), -1);
  EXPECT_FALSE(panel->IsEnabled(kDevices));
  EXPECT_TRUE(panel->IsEnabled(kGenerate));
  board_.OnPanelExit(panel.get());
}

TEST_F(BoardPanel, WithoutASerialLoadClearsAChoiceAndSaveStoresNothing) {
  Msg object("RELIO", "2", "");
  auto panel = LoadedModule::OpenPanel(board_, object);
  Event found = Found("S-9");
  board_.OnEvent(found);
  ASSERT_TRUE(panel->UserSelect(kDevices, "S-9"));
  board_.OnPanelCommand(panel.get(), kDevices);

  // The object still has no serial because nothing was saved, so loading empties the edits and
  // drops the selection. The list items are kept.
  board_.OnPanelLoad(panel.get(), object);
  EXPECT_EQ(Texts(*panel, kIdentity), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(ComboItems(*panel, kDevices), std::vector<std::string>{"S-9"}) << "the list stays";
  EXPECT_EQ(panel->ComboGetSel(kDevices), -1);

  // With empty edits, saving adds no parameter, and the panel stays in its unchosen state.
  board_.OnPanelSave(panel.get(), object);
  EXPECT_TRUE(object.GetParams().empty());
  EXPECT_TRUE(panel->IsEnabled(kDevices));
  EXPECT_FALSE(panel->IsEnabled(kGenerate));
  board_.OnPanelExit(panel.get());
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The expected "CREATE_OBJECT" events of a device tree, in order, given the id each object gets.
std::vector<std::string> ExpectedTree(const std::string& parent, const std::vector<std::string>& inputIds,
                                      const std::vector<std::string>& outputIds,
                                      const std::string& functionId) {
  // The events are built in the module's sending order: the inputs by channel, then the outputs by
  // channel, then the six function objects. A channel number is the index of its id in inputIds or
  // outputIds.
  std::vector<std::string> events;
  // Every event carries the same five parameters plus the object's own. For example, parent "3",
  // input id "30" and channel 0 give name "DIGITAL_INPUT 3.30" with chan "0".
  const auto add = [&](const std::string& type, const std::string& id, const Params& own) {
    Event event("CORE", "", "CREATE_OBJECT");
    event.SetParam("objtype", type);
    event.SetParam("objid", id);
    event.SetParam("parent_id", parent);
    event.SetParam("name", type + " " + parent + "." + id);
    event.SetParam("disable", "0");
    for (const auto& [name, value] : own) event.SetParam(name, value);
    // Sorted text makes the comparison independent of the order in which parameters were set.
    events.push_back(event.ToSortedText());
  };
  for (std::size_t i = 0; i < inputIds.size(); ++i)
    add("DIGITAL_INPUT", inputIds[i], {{"chan", std::to_string(i)}});
  for (std::size_t i = 0; i < outputIds.size(); ++i) {
    add("DIGITAL_OUTPUT", outputIds[i], {{"chan", std::to_string(i)}});
  }
  // All six function objects share functionId. Their types differ, so the (type, id) keys stay
  // distinct.
  add("WATCHDOG", functionId, {{"reboot", "30"}, {"boot", "300"}, {"repeat", "3"}});
  add("DUST_SENSOR", functionId, {{"deviation", "1"}, {"maximum", "60"}, {"minimum", "0"}});
  add("TEMPERATURE_SENSOR", functionId, {{"deviation", "1"}, {"maximum", "60"}, {"minimum", "-30"}});
  add("HUMIDITY_SENSOR", functionId, {{"deviation", "1"}, {"maximum", "80"}, {"minimum", "0"}});
  add("INTERNAL_VOLTAGE", functionId, {{"deviation", "0.1"}, {"maximum", "3.5"}, {"minimum", "3.1"}});
  add("EXTERNAL_VOLTAGE", functionId, {{"deviation", "0.5"}, {"maximum", "14.5"}, {"minimum", "10.5"}});
  return events;
}

// For example, Numbered("3", 0, 16) gives "30" to "315", and Numbered("", 1, 6) gives "1" to "6".
std::vector<std::string> Numbered(const std::string& prefix, int first, int count) {
  std::vector<std::string> ids;
  for (int i = first; i < first + count; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

// Collects every event sent since the last ClearSent, as sorted text, for comparison with
// ExpectedTree.
std::vector<std::string> SentEvents(const FakeHost& host) {
  std::vector<std::string> texts;
  for (const Msg& event : host.Events()) texts.push_back(event.ToSortedText());
  return texts;
}

// For board 3 this gives 16 inputs with ids "30" to "315", 8 outputs with ids "30" to "37"
// (another type, so no clash with the inputs), and six functions with id "1": 30 objects in all.
TEST_F(BoardPanel, GenerateCreatesThirtyObjectsWithPreferredIdsAndDefaults) {
  Msg object("RELIO", "3", "", "serial<S>");
  auto panel = LoadedModule::OpenPanel(board_, object);
  board_.OnPanelCommand(panel.get(), kGenerate);
  // Every id here is the preferred one because the host held no objects before.
  EXPECT_EQ(SentEvents(host_), ExpectedTree("3", Numbered("3", 0, 16), Numbered("3", 0, 8), "1"));
  board_.OnPanelExit(panel.get());
}

TEST_F(BoardPanel, GenerateFallsBackToTheSmallestFreeIdComparedAsText) {
  Msg first("RELIO", "3", "", "serial<S3>");
  auto panel = LoadedModule::OpenPanel(board_, first);
  board_.OnPanelCommand(panel.get(), kGenerate);
  board_.OnPanelExit(panel.get());
  // This watchdog id is not equal to "2" as text, so it does not block id "2" below.
  host_.AddObject("WATCHDOG", "02");  // "02" is not "2"
  // Only the second board's events are compared, so the first generation's events are cleared.
  host_.ClearSent();

  // Under board 31 the inputs' preferred ids 310 to 315 belong to board 3's inputs 10 to 15.
  Msg second("RELIO", "31", "", "serial<S31>");
  panel = LoadedModule::OpenPanel(board_, second);
  board_.OnPanelCommand(panel.get(), kGenerate);
  // Inputs 0 to 5 would want "310" to "315", which board 3's inputs already use, so they take the
  // smallest free ids "1" to "6". Inputs 6 to 15 keep "316" to "3115". The outputs' "310" to "317"
  // are free, and the functions fall back from "1", used by board 3, to "2".
  std::vector<std::string> inputs = Numbered("", 1, 6);
  const std::vector<std::string> rest = Numbered("31", 6, 10);
  inputs.insert(inputs.end(), rest.begin(), rest.end());
  EXPECT_EQ(SentEvents(host_), ExpectedTree("31", inputs, Numbered("31", 0, 8), "2"));
  board_.OnPanelExit(panel.get());
}

// Generating makes only the children the board lacks: a channel that a child of the board already names
// (children of other boards do not count), a function it already has; a second click makes none.
TEST_F(BoardPanel, GenerateMakesOnlyTheChildrenTheBoardLacks) {
  // An input of board 3 on channel 5 already exists, so that channel gets no new input.
  host_.AddObject("DIGITAL_INPUT", "x", {{"parent_id", "3"}, {"chan", "5"}});
  // This output belongs to board 9, so board 3's channel 0 output is still made.
  host_.AddObject("DIGITAL_OUTPUT", "y", {{"parent_id", "9"}, {"chan", "0"}});
  // Board 3 already has a watchdog, so no watchdog is made.
  host_.AddObject("WATCHDOG", "w", {{"parent_id", "3"}});
  Msg object("RELIO", "3", "", "serial<S>");
  auto panel = LoadedModule::OpenPanel(board_, object);
  board_.OnPanelCommand(panel.get(), kGenerate);
  std::vector<std::string> expected = ExpectedTree("3", Numbered("3", 0, 16), Numbered("3", 0, 8), "1");
  // Index 24 follows the 16 inputs and 8 outputs. The higher index is erased first so that index 5
  // still points at input 5.
  expected.erase(expected.begin() + 24);  // the watchdog
  expected.erase(expected.begin() + 5);   // input 5
  EXPECT_EQ(SentEvents(host_), expected);

  host_.ClearSent();
  // The host now holds every child, because SendEvent created each one, so a second click sends
  // nothing.
  board_.OnPanelCommand(panel.get(), kGenerate);
  EXPECT_TRUE(host_.Events().empty());
  board_.OnPanelExit(panel.get());
}

}  // namespace
}  // namespace relio::test
