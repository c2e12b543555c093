// The stand-in host core with the built Relio.mdl: the panel resources in the library file and the
// module's panels driven through the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "host/HostCore.h"
#include "host/HostPanel.h"
#include "host/ModuleResources.h"

namespace host {
namespace {

using ::testing::ElementsAre;

const char* const kSensorTypes[] = {"DUST_SENSOR", "TEMPERATURE_SENSOR", "HUMIDITY_SENSOR",
                                    "INTERNAL_VOLTAGE", "EXTERNAL_VOLTAGE"};

// Looks a control up by id; when it is missing, a non-fatal failure naming the panel and id is
// recorded and a default-constructed static template is returned, so callers can read its fields
// without a null check and the test goes on.
const ControlTemplate& ControlOf(const PanelTemplate& panel, int id) {
  const ControlTemplate* control = panel.Find(id);
  EXPECT_NE(control, nullptr) << panel.name << " lacks " << id;
  static const ControlTemplate missing;
  return control ? *control : missing;
}

// The label nearest in height to the left of a control: what a user reads beside it.
std::string LabelBeside(const PanelTemplate& panel, int id) {
  // Only labels strictly to the left of the control compete, and the smallest vertical distance
  // wins; on a tie the earlier label in the list stays, since the test is a strict `<`. For
  // example, with the control at y 40 and labels at y 38 and 52, the one at 38 is chosen (distance
  // 2 against 12). With no label to the left, the result is an empty string.
  const ControlTemplate& control = ControlOf(panel, id);
  const ControlTemplate* best = nullptr;
  for (const auto& candidate : panel.controls) {
    if (candidate.kind != ControlKind::Label || candidate.x >= control.x) continue;
    if (!best || std::abs(candidate.y - control.y) < std::abs(best->y - control.y)) best = &candidate;
  }
  return best ? best->text : std::string();
}

class ModuleResourcesTest : public ::testing::Test {
 protected:
  // The default member initializer reads the module file again for every test, so no parsed state
  // is carried from one test to the next.
  host::PanelResources resources = host::ReadModuleResources(RELIO_MODULE_PATH);
};

TEST_F(ModuleResourcesTest, EveryHandlerNamesADialogAndABitmapThatExist) {
  HostCore core;
  core.LoadModule(RELIO_MODULE_PATH);
  // The module's nine object types must match nine dialogs and nine bitmaps one to one, and each
  // handler's dialog and bitmap names must resolve in the resources.
  ASSERT_EQ(core.Types().size(), 9u);
  EXPECT_EQ(resources.dialogs.size(), 9u);
  EXPECT_EQ(resources.bitmaps.size(), 9u);
  for (const auto& type : core.Types()) {
    SCOPED_TRACE(type);
    EXPECT_NE(resources.FindDialog(core.Handler(type)->GetDialogName()), nullptr);
    const host::PanelBitmap* bitmap = resources.FindBitmap(core.Handler(type)->GetBitmapName());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 15);
    EXPECT_EQ(bitmap->height, 15);
    // The set of distinct pixel values must equal {6, 9} exactly: both values appear and no other
    // does.
    const std::set<unsigned char> colours(bitmap->pixels.begin(), bitmap->pixels.end());
    EXPECT_EQ(colours, (std::set<unsigned char>{6, 9})) << "a red glyph on dark cyan";
  }
  EXPECT_EQ(resources.version.fileVersion, "0.0.0.0");
  EXPECT_EQ(resources.version.strings, (std::map<std::string, std::string>{{"CompanyName", "Company"},
                                                                           {"ProductName", "Product"},
                                                                           {"FileVersion", "1,0,0,0"},
                                                                           {"ProductVersion", "1,0,0,0"},
                                                                           {"PrivateBuild", "Release"}}));
}

TEST_F(ModuleResourcesTest, EveryTemplateStartsWithTheHostsCommonPart) {
  // The expected y of control 1104 in each template: 38 for the board, 37 for the channel and
  // watchdog panels, 39 for the sensors.
  const std::map<std::string, int> parentListY = {
      {"IDD_RELIO_SETUP", 38},
      {"IDD_DIGITAL_INPUT_SETUP", 37},
      {"IDD_DIGITAL_OUTPUT_SETUP", 37},
      {"IDD_WATCHDOG_SETUP", 37},
      {"IDD_DUST_SENSOR_SETUP", 39},
      {"IDD_TEMPERATURE_SENSOR_SETUP", 39},
      {"IDD_HUMIDITY_SENSOR_SETUP", 39},
      {"IDD_INTERNAL_VOLTAGE_SETUP", 39},
      {"IDD_EXTERNAL_VOLTAGE_SETUP", 39},
  };
  for (const auto& [name, y] : parentListY) {
    SCOPED_TRACE(name);
    const PanelTemplate* panel = resources.FindDialog(name);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width, 390);
    EXPECT_EQ(panel->height, 244);
    EXPECT_EQ(panel->fontName, "MS Sans Serif");
    EXPECT_EQ(panel->fontSize, 8);
    std::vector<int> ids;
    for (const auto& control : panel->controls) ids.push_back(control.id);
    ASSERT_GE(ids.size(), 7u);
    // The board template has its device list 1201 inserted as the fifth control, so eight leading
    // ids are compared for it and seven for every other template.
    if (name == "IDD_RELIO_SETUP") {
      EXPECT_THAT(std::vector<int>(ids.begin(), ids.begin() + 8),
                  ElementsAre(1100, 1101, 1099, 1104, 1201, 1102, 1106, 1103));
    } else {
      EXPECT_THAT(std::vector<int>(ids.begin(), ids.begin() + 7),
                  ElementsAre(1100, 1101, 1099, 1104, 1102, 1106, 1103));
    }
    EXPECT_TRUE(ControlOf(*panel, 1100).readOnly);
    EXPECT_FALSE(ControlOf(*panel, 1101).readOnly);
    EXPECT_TRUE(ControlOf(*panel, 1099).autoCheck);
    EXPECT_EQ(ControlOf(*panel, 1099).text, "Disable");
    EXPECT_EQ(ControlOf(*panel, 1104).y, y);
    EXPECT_TRUE(ControlOf(*panel, 1104).sorted);
    EXPECT_TRUE(ControlOf(*panel, 1102).sorted);
    EXPECT_EQ(ControlOf(*panel, 1106).text, "Region");
    EXPECT_EQ(ControlOf(*panel, 1103).text, "Parent");
    EXPECT_FALSE(ControlOf(*panel, 1103).rightAligned);
  }
}

TEST_F(ModuleResourcesTest, BoardTemplate) {
  const PanelTemplate& panel = *resources.FindDialog("IDD_RELIO_SETUP");
  // Unlike the channel panels' sorted drop lists, the board's device list is an unsorted combo
  // box, so discovered boards keep the order in which they arrived.
  const ControlTemplate& devices = ControlOf(panel, 1201);
  EXPECT_EQ(devices.kind, ControlKind::ComboBox);
  EXPECT_FALSE(devices.sorted);
  EXPECT_EQ(LabelBeside(panel, 1201), "Unused devices");
  const std::pair<int, const char*> identity[] = {
      {1010, "Serial number"}, {1011, "Brand"}, {1012, "Model"}, {1013, "Frmware version"}};
  for (const auto& [id, label] : identity) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ControlOf(panel, id).kind, ControlKind::Edit);
    EXPECT_TRUE(ControlOf(panel, id).readOnly);
    EXPECT_EQ(LabelBeside(panel, id), label) << "labels pair with edits by position";
  }
  const ControlTemplate& generate = ControlOf(panel, 1169);
  EXPECT_EQ(generate.kind, ControlKind::PushButton);
  EXPECT_EQ(generate.text, "Generate device tree");
  // The generate button starts hidden and disabled; the module-host test shows that a click only
  // succeeds after the host shows it.
  EXPECT_TRUE(generate.hidden);
  EXPECT_TRUE(generate.disabled);
}

TEST_F(ModuleResourcesTest, ChannelWatchdogAndSensorTemplates) {
  for (const char* name : {"IDD_DIGITAL_INPUT_SETUP", "IDD_DIGITAL_OUTPUT_SETUP"}) {
    SCOPED_TRACE(name);
    const PanelTemplate& panel = *resources.FindDialog(name);
    EXPECT_EQ(ControlOf(panel, 1201).kind, ControlKind::DropList);
    EXPECT_TRUE(ControlOf(panel, 1201).sorted);
    EXPECT_EQ(LabelBeside(panel, 1201), "Channel");
    EXPECT_EQ(ControlOf(panel, 1171).kind, ControlKind::CheckBox);
    EXPECT_TRUE(ControlOf(panel, 1171).autoCheck);
  }
  // Only the input's check box is disabled in its template, which is why clicking 1171 on an input
  // panel fails further down while the output's click succeeds.
  EXPECT_TRUE(ControlOf(*resources.FindDialog("IDD_DIGITAL_INPUT_SETUP"), 1171).disabled);
  EXPECT_FALSE(ControlOf(*resources.FindDialog("IDD_DIGITAL_OUTPUT_SETUP"), 1171).disabled);

  const PanelTemplate& watchdog = *resources.FindDialog("IDD_WATCHDOG_SETUP");
  const std::pair<int, const char*> watchdogFields[] = {
      {1010, "Reboot timeout"}, {1011, "Boot timeout"}, {1012, "Repeats"}};
  for (const auto& [id, label] : watchdogFields) {
    EXPECT_FALSE(ControlOf(watchdog, id).readOnly) << id;
    EXPECT_EQ(LabelBeside(watchdog, id), label);
  }

  const PanelTemplate& dust = *resources.FindDialog("IDD_DUST_SENSOR_SETUP");
  // Every sensor template, the dust one included, must carry a control list equal to the dust
  // template's, so the five sensor panels differ only in name.
  for (const char* type : kSensorTypes) {
    EXPECT_EQ(resources.FindDialog(std::string("IDD_") + type + "_SETUP")->controls, dust.controls) << type;
  }
  EXPECT_TRUE(ControlOf(dust, 1010).readOnly);
  EXPECT_TRUE(ControlOf(dust, 1010).digitsOnly);
  const std::pair<int, const char*> sensorFields[] = {
      {1010, "Current value"}, {1012, "Precision"}, {1013, "Maximum value"}, {1014, "Minimum value"}};
  for (const auto& [id, label] : sensorFields) EXPECT_EQ(LabelBeside(dust, id), label);
  for (const int updown : {1170, 1171, 1172}) EXPECT_EQ(ControlOf(dust, updown).kind, ControlKind::UpDown);
}

// The whole board flow: discovery answered from the runner's thread, choice, save, device tree.
class ModuleHostTest : public ::testing::Test {
 protected:
  // Every test starts with board RELIO 1 under parent 1204; reading its single CREATE react here
  // leaves the queue empty for the test body.
  ModuleHostTest() {
    core.LoadModule(RELIO_MODULE_PATH);
    HostObject board;
    board.type = "RELIO";
    board.id = "1";
    board.parentId = "1204";
    EXPECT_TRUE(core.CreateObject(board));
    EXPECT_THAT(Reacts(), ElementsAre("RELIO|1|CREATE|parent_id<1204>"));
  }

  // Each call returns only the reacts queued since the previous call, which the tests rely on to
  // see just the effect of the last step.
  std::vector<std::string> Reacts() {
    std::vector<std::string> texts;
    for (const auto& react : core.TakeReacts()) texts.push_back(react.ToString());
    return texts;
  }

  // The FOUND event has no object id and a fixed brand and firmware. It is injected from its own
  // thread, as a runner's answer would arrive, and that thread is joined before returning, so the
  // captured reference stays valid.
  void Found(const std::string& serial, const std::string& model) {
    Event found("RELIO", "", "FOUND");
    found.SetParam("brand", "TMSL");
    found.SetParam("model", model);
    found.SetParam("firmware", "273");
    found.SetParam("serial", serial);
    std::thread runner([&] { core.InjectEvent(found); });
    runner.join();
  }

  HostCore core;
};

TEST_F(ModuleHostTest, BoardPanelChoosesSavesAndGeneratesTheTree) {
  // A second board already holding serial USED-1: discovery of that serial must be left out of the
  // device list.
  HostObject used;
  used.type = "RELIO";
  used.id = "2";
  used.parentId = "1204";
  used.params = {{"serial", "USED-1"}};
  ASSERT_TRUE(core.CreateObject(used));
  Reacts();

  auto panel = core.OpenPanel("RELIO", "1");
  EXPECT_THAT(Reacts(), ElementsAre("RELIO||DISCOVER|"));
  // Four answers: S-1 comes twice, and the second record (model RELIO-B3) replaces the first;
  // USED-1 is dropped as used; this leaves two entries, S-1 at index 0 and S-2.
  Found("S-1", "RELIO-A2");
  Found("USED-1", "RELIO-A2");
  Found("S-2", "RELIO-B3");
  Found("S-1", "RELIO-B3");
  auto& model = panel->model();
  ASSERT_EQ(model.ComboCount(1201), 2) << "used boards are not listed, repeats replace";
  EXPECT_EQ(model.ComboItemText(1201, 0), "S-1");

  // Selecting a serial fills the read-only identity edits from the stored record: 1010 gets the
  // serial and 1012 the model.
  ASSERT_TRUE(panel->Select(1201, "S-1"));
  EXPECT_EQ(model.GetText(1010), "S-1");
  EXPECT_EQ(model.GetText(1012), "RELIO-B3") << "the newer record";
  ASSERT_TRUE(panel->Save());
  EXPECT_EQ(core.GetObjectParam("RELIO", "1", "serial"), "S-1");
  EXPECT_EQ(core.GetObjectParam("RELIO", "1", "firmware"), "273");
  // The CHANGE react lists every parameter in alphabetical order, parent_id included.
  EXPECT_THAT(Reacts(),
              ElementsAre("RELIO|1|CHANGE|brand<TMSL>,firmware<273>,model<RELIO-B3>,parent_id<1204>,"
                          "serial<S-1>"));
  EXPECT_FALSE(model.IsEnabled(1201));

  EXPECT_FALSE(panel->Click(1169)) << "the template hides the button";
  panel->ShowControl(1169);
  ASSERT_TRUE(panel->Click(1169));
  // 16 inputs, 8 outputs and 5 sensors make 29 CREATEs; the type of the remaining one is not
  // checked here.
  EXPECT_EQ(core.CoreEvents().size(), 30u);
  EXPECT_EQ(core.tree().ChildIds("RELIO", "1", "DIGITAL_INPUT").size(), 16u);
  EXPECT_EQ(core.tree().ChildIds("RELIO", "1", "DIGITAL_OUTPUT").size(), 8u);
  for (const char* type : kSensorTypes)
    EXPECT_THAT(core.tree().ChildIds("RELIO", "1", type), ElementsAre("1"));
  const auto reacts = Reacts();
  ASSERT_EQ(reacts.size(), 30u);
  // The first input gets id 10 for channel 0, so ids follow channels from 10 up.
  EXPECT_EQ(reacts.front(), "DIGITAL_INPUT|10|CREATE|chan<0>,parent_id<1>");
  EXPECT_EQ(reacts.back(),
            "EXTERNAL_VOLTAGE|1|CREATE|deviation<0.5>,maximum<14.5>,minimum<10.5>,parent_id<1>");
  panel->Close();
  // The model is still reachable after Close, which shows the module cleared the list itself on
  // closing.
  EXPECT_EQ(model.ComboCount(1201), 0) << "the module empties the list when the panel goes";
}

TEST_F(ModuleHostTest, OutputPanelSwitchesAndInputPanelRefusesTheBox) {
  // An input and an output both take id 12; each creation must succeed, so ids only need to be
  // unique within a type.
  for (const char* type : {"DIGITAL_INPUT", "DIGITAL_OUTPUT"}) {
    HostObject channel;
    channel.type = type;
    channel.id = "12";
    channel.parentId = "1";
    channel.params = {{"chan", "2"}};
    ASSERT_TRUE(core.CreateObject(channel));
  }
  Reacts();
  {
    auto input = core.OpenPanel("DIGITAL_INPUT", "12");
    EXPECT_FALSE(input->Click(1171));
  }
  auto output = core.OpenPanel("DIGITAL_OUTPUT", "12");
  EXPECT_EQ(output->model().GetText(1201), "2");
  // Clicking the output's box queues an ON react with no parameters; the injected OFF below must
  // clear the box and set the core's stored state.
  ASSERT_TRUE(output->Click(1171));
  EXPECT_THAT(Reacts(), ElementsAre("DIGITAL_OUTPUT|12|ON|"));
  core.InjectEvent(Event("DIGITAL_OUTPUT", "12", "OFF"));
  EXPECT_EQ(output->model().GetCheck(1171), 0);
  EXPECT_EQ(core.GetObjectState("DIGITAL_OUTPUT", "12"), "OFF");
}

}  // namespace
}  // namespace host
