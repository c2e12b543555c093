// Relio.mdl under the stand-in host core: a board bound to a discovered board and its device tree
// generated, an output switched from its panel, reported values shown, and events injected from another
// thread while panels open and close.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PanelControlIds.h"
#include "host/HostCore.h"
#include "host/HostPanel.h"
#include "loaded_module.h"

namespace relio::test {
namespace {

// Builds a host object record. The params argument defaults to empty, and each argument is taken
// by value and moved in.
host::HostObject Object(std::string type, std::string id, std::string parentId, ParamMap params = {}) {
  host::HostObject object;
  object.type = std::move(type);
  object.id = std::move(id);
  object.parentId = std::move(parentId);
  object.params = std::move(params);
  return object;
}

// Taking the reacts empties the core's queue, so each call sees only the reacts sent since the
// previous take.
std::vector<std::string> ReactTexts(host::HostCore& core) {
  std::vector<std::string> texts;
  for (const React& react : core.TakeReacts()) texts.push_back(react.ToSortedText());
  return texts;
}

class ModuleWithHost : public ::testing::Test {
 protected:
  // Each test starts from a fresh core with the module loaded from the path LoadedModule reports.
  void SetUp() override { core_.LoadModule(LoadedModule::Path()); }

  host::HostCore core_;
};

TEST_F(ModuleWithHost, ABoardIsBoundToADiscoveredBoardAndItsTreeGenerated) {
  ASSERT_TRUE(core_.CreateObject(Object("RELIO", "3", "1204")));
  // The reacts from creating the object are discarded, so the next check sees only what opening
  // the panel sends.
  core_.TakeReacts();
  auto panel = core_.OpenPanel("RELIO", "3");
  // Opening the board panel sends one DISCOVER react with no id and no parameters.
  EXPECT_EQ(ReactTexts(core_), std::vector<std::string>{"RELIO||DISCOVER|"});

  // The FOUND report fills the device list. Selecting its serial and saving then forwards a CHANGE
  // carrying the report's four parameters plus the stored parent_id.
  core_.InjectEvent(Event("RELIO", "", "FOUND", "brand<Maker>,model<IO-16>,firmware<273>,serial<S-9>"));
  ASSERT_TRUE(panel->Select(panel::kDeviceList, "S-9"));
  ASSERT_TRUE(panel->Save());
  EXPECT_EQ(ReactTexts(core_),
            std::vector<std::string>{
                "RELIO|3|CHANGE|brand<Maker>,firmware<273>,model<IO-16>,parent_id<1204>,serial<S-9>"});

  panel->ShowControl(
      panel::kGenerateButton);  // the template creates the button hidden; this core chooses to show it
  ASSERT_TRUE(panel->Click(panel::kGenerateButton));
  // Generating for this model creates 30 objects: 16 inputs, 8 outputs and six of other types. All
  // of them arrive as core events and are forwarded to the runner as reacts.
  EXPECT_EQ(core_.CoreEvents().size(), 30u);
  EXPECT_EQ(core_.tree().Ids("DIGITAL_INPUT").size(), 16u);
  EXPECT_EQ(core_.tree().Ids("DIGITAL_OUTPUT").size(), 8u);
  EXPECT_EQ(core_.tree().Param("DIGITAL_INPUT", "315", "chan"), "15");
  EXPECT_EQ(core_.tree().Param("EXTERNAL_VOLTAGE", "1", "minimum"), "10.5");
  EXPECT_EQ(core_.TakeReacts().size(), 30u) << "each created object is forwarded to the runner";
  panel->Close();
}

TEST_F(ModuleWithHost, AnOutputIsSwitchedFromItsPanelAndShowsTheReportedState) {
  ASSERT_TRUE(core_.CreateObject(Object("RELIO", "1", "1204", {{"serial", "S"}})));
  ASSERT_TRUE(core_.CreateObject(Object("DIGITAL_OUTPUT", "12", "1", {{"chan", "2"}})));
  core_.TakeReacts();
  auto panel = core_.OpenPanel("DIGITAL_OUTPUT", "12");
  // Clicking the state check sends ON with no parameters. The OFF event injected afterwards clears
  // the check, so the panel follows the reported state.
  ASSERT_TRUE(panel->Click(panel::kStateCheck));
  EXPECT_EQ(ReactTexts(core_), std::vector<std::string>{"DIGITAL_OUTPUT|12|ON|"});
  core_.InjectEvent(Event("DIGITAL_OUTPUT", "12", "OFF"));
  EXPECT_EQ(panel->model().GetCheck(panel::kStateCheck), 0);
  panel->Close();
}

TEST_F(ModuleWithHost, ASensorPanelShowsTheReportedValue) {
  ASSERT_TRUE(core_.CreateObject(Object("RELIO", "1", "1204")));
  ASSERT_TRUE(core_.CreateObject(Object("TEMPERATURE_SENSOR", "4", "1")));
  // With minimum not offered by the core, the field is disabled, yet the save below still stores
  // the type's default of -30 for it.
  core_.SetTypeParamAvailable("TEMPERATURE_SENSOR", "minimum", false);
  auto panel = core_.OpenPanel("TEMPERATURE_SENSOR", "4");
  EXPECT_FALSE(panel->model().IsEnabled(panel::kMinimumEdit));
  // The CHANGE value reaches the open sensor panel's current value field.
  core_.InjectEvent(Event("TEMPERATURE_SENSOR", "4", "CHANGE", "value<23.5>"));
  EXPECT_EQ(panel->model().GetText(panel::kCurrentValueEdit), "23.5");
  ASSERT_TRUE(panel->Save());
  EXPECT_EQ(core_.tree().Param("TEMPERATURE_SENSOR", "4", "minimum"), "-30");
  panel->Close();
}

// A second thread injects FOUND reports, cycling serials S0 to S6, along with ON and OFF and
// CHANGE values for object 10 of each child type. Meanwhile the main thread opens, selects, saves
// and closes panels 100 times. The test asserts nothing beyond running to the end.
TEST_F(ModuleWithHost, EventsInjectedFromAnotherThreadWhilePanelsOpenAndClose) {
  ASSERT_TRUE(core_.CreateObject(Object("RELIO", "1", "1204")));
  const std::vector<std::string> children = {"DIGITAL_INPUT", "DIGITAL_OUTPUT", "WATCHDOG", "DUST_SENSOR"};
  for (const std::string& type : children) ASSERT_TRUE(core_.CreateObject(Object(type, "10", "1")));

  std::atomic<bool> stop{false};
  std::thread runner([&] {
    for (int n = 0; !stop; ++n) {
      core_.InjectEvent(Event("RELIO", "", "FOUND", "serial<S" + std::to_string(n % 7) + ">"));
      for (const std::string& type : children) {
        core_.InjectEvent(Event(type, "10", n % 2 ? "ON" : "OFF"));
        core_.InjectEvent(Event(type, "10", "CHANGE", "value<" + std::to_string(n) + ">"));
      }
    }
  });
  for (int round = 0; round < 100; ++round) {
    auto board = core_.OpenPanel("RELIO", "1");
    board->Select(panel::kDeviceList, "S1");
    board->Close();
    for (const std::string& type : children) {
      auto panel = core_.OpenPanel(type, "10");
      panel->Save();
      panel->Close();
    }
  }
  // The thread is stopped and joined before the fixture's core is destroyed.
  stop = true;
  runner.join();
}

}  // namespace
}  // namespace relio::test
