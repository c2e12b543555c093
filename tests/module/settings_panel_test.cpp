// The watchdog and sensor panels: per-type defaults for settings not stored yet, saving as typed, the
// minimum field the core may disable, and the sensor's current value.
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

// One row per type. It holds the parameter names, the panel controls that show them in the same
// order, and the default each control shows when its parameter is not stored.
struct TypeDefaults {
  std::string type;
  std::vector<std::string> params;
  std::vector<int> controls;
  std::vector<std::string> defaults;
};

// All five sensor types share these three parameters and controls. Only their defaults differ.
const std::vector<std::string> kSensorParams = {"deviation", "maximum", "minimum"};
const std::vector<int> kSensorControls = {panel::kPrecisionEdit, panel::kMaximumEdit, panel::kMinimumEdit};

const std::vector<TypeDefaults> kDefaults = {
    {"WATCHDOG",
     {"reboot", "boot", "repeat"},
     {panel::kRebootTimeoutEdit, panel::kBootTimeoutEdit, panel::kRepeatsEdit},
     {"30", "300", "3"}},
    {"DUST_SENSOR", kSensorParams, kSensorControls, {"1", "60", "0"}},
    {"TEMPERATURE_SENSOR", kSensorParams, kSensorControls, {"1", "60", "-30"}},
    {"HUMIDITY_SENSOR", kSensorParams, kSensorControls, {"1", "80", "0"}},
    {"INTERNAL_VOLTAGE", kSensorParams, kSensorControls, {"0.1", "3.5", "3.1"}},
    {"EXTERNAL_VOLTAGE", kSensorParams, kSensorControls, {"0.5", "14.5", "10.5"}},
};

class SettingsPanel : public ::testing::Test {
 protected:
  FakeHost host_;
  LoadedModule module_{host_};
};

TEST_F(SettingsPanel, UnstoredSettingsShowTheTypesDefaultsAndAnUnchangedSaveStoresThem) {
  for (const TypeDefaults& row : kDefaults) {
    SCOPED_TRACE(row.type);
    vorn::IVornObjectDLLExt& handler = module_.Handler(row.type);
    Msg object(row.type, "1", "", "parent_id<7>");
    // Only the middle parameter is present, and it is empty; the other two are absent. So all
    // three controls must show defaults; for WATCHDOG, for example, that is 30, 300 and 3.
    object.SetParam(row.params[1], "");  // an empty parameter counts as not stored
    auto panel = LoadedModule::OpenPanel(handler, object);
    EXPECT_EQ(Texts(*panel, row.controls), row.defaults);

    // Saving without edits writes the shown defaults into the object and leaves parent_id as it
    // was.
    handler.OnPanelSave(panel.get(), object);
    for (std::size_t i = 0; i < row.params.size(); ++i)
      EXPECT_EQ(GetParam(object, row.params[i]), row.defaults[i]);
    EXPECT_EQ(GetParam(object, "parent_id"), "7");
    handler.OnPanelExit(panel.get());
  }
}

TEST_F(SettingsPanel, StoredSettingsAreShownAndWhatIsTypedIsStoredEmptyTextsIncluded) {
  for (const TypeDefaults& row : kDefaults) {
    SCOPED_TRACE(row.type);
    vorn::IVornObjectDLLExt& handler = module_.Handler(row.type);
    Msg object(row.type, "1", "");
    // A stored 45 in the first parameter is shown as is, while the other two controls keep their
    // defaults.
    object.SetParam(row.params[0], "45");
    auto panel = LoadedModule::OpenPanel(handler, object);
    EXPECT_EQ(Texts(*panel, row.controls),
              (std::vector<std::string>{"45", row.defaults[1], row.defaults[2]}));

    // The save stores an empty text and a non-number exactly as typed. The empty one stays present
    // as a parameter, checked by FindParam below, rather than being removed.
    ASSERT_TRUE(panel->UserType(row.controls[0], ""));
    ASSERT_TRUE(panel->UserType(row.controls[1], "abc"));  // no number test
    handler.OnPanelSave(panel.get(), object);
    EXPECT_EQ(GetParam(object, row.params[0]), "");
    EXPECT_NE(object.FindParam(row.params[0]), nullptr);
    EXPECT_EQ(GetParam(object, row.params[1]), "abc");
    EXPECT_EQ(GetParam(object, row.params[2]), row.defaults[2]);

    // Reloading the saved object shows the default again for the empty value. Empty counts as not
    // stored on load, but it is kept on save.
    handler.OnPanelLoad(panel.get(), object);
    EXPECT_EQ(panel->GetText(row.controls[0]), row.defaults[0]) << "an empty setting shows its default again";
    handler.OnPanelExit(panel.get());
  }
}

TEST_F(SettingsPanel, AMinimumTheCoreDoesNotOfferIsDisabledButStillLoadedAndSaved) {
  // Runs with minimum offered and then not offered. Either way the stored -10 is shown and the
  // typed -20 is saved; only the enabled state differs.
  for (bool available : {true, false}) {
    host_.SetTypeParamAvailable(available);
    vorn::IVornObjectDLLExt& sensor = module_.Handler("TEMPERATURE_SENSOR");
    Msg object("TEMPERATURE_SENSOR", "1", "", "minimum<-10>");
    auto panel = LoadedModule::OpenPanel(sensor, object);
    EXPECT_EQ(panel->IsEnabled(panel::kMinimumEdit), available);
    EXPECT_EQ(panel->GetText(panel::kMinimumEdit), "-10");
    panel->SetText(panel::kMinimumEdit, "-20");
    sensor.OnPanelSave(panel.get(), object);
    EXPECT_EQ(GetParam(object, "minimum"), "-20");
    sensor.OnPanelExit(panel.get());
  }
}

TEST_F(SettingsPanel, TheSensorShowsTheValueReportedForItsObjectOnly) {
  for (const TypeDefaults& row : kDefaults) {
    if (row.type == "WATCHDOG") continue;
    SCOPED_TRACE(row.type);
    vorn::IVornObjectDLLExt& sensor = module_.Handler(row.type);
    Msg object(row.type, "4", "");
    auto panel = LoadedModule::OpenPanel(sensor, object);
    EXPECT_EQ(panel->GetText(panel::kCurrentValueEdit), "") << "empty until the first report";

    // Three events must leave the field empty: one for another id, an ALARM for the same id, and a
    // CHANGE of another type with the same id. The other type is chosen so that it never equals
    // the row's own type.
    Event otherId(row.type, "5", "CHANGE", "value<99>");
    Event alarm(row.type, "4", "ALARM");
    Event otherType(row.type == "DUST_SENSOR" ? "HUMIDITY_SENSOR" : "DUST_SENSOR", "4", "CHANGE",
                    "value<98>");
    for (Event* ignored : {&otherId, &alarm, &otherType}) {
      EXPECT_EQ(sensor.OnEvent(*ignored), 1);
      EXPECT_EQ(panel->GetText(panel::kCurrentValueEdit), "") << ignored->ToString();
    }
    // Only a CHANGE for the panel's own type and id sets the field. The later ALARM leaves the
    // value in place.
    Event change(row.type, "4", "CHANGE", "value<23.5>");
    sensor.OnEvent(change);
    EXPECT_EQ(panel->GetText(panel::kCurrentValueEdit), "23.5");
    sensor.OnEvent(alarm);
    EXPECT_EQ(panel->GetText(panel::kCurrentValueEdit), "23.5");
    sensor.OnPanelExit(panel.get());
  }
}

// Rendering the whole panel before and after shows that REBOOT and CHANGE events alter nothing,
// while OnEvent still answers 1.
TEST_F(SettingsPanel, TheWatchdogShowsNothingFromEvents) {
  vorn::IVornObjectDLLExt& watchdog = module_.Handler("WATCHDOG");
  Msg object("WATCHDOG", "1", "", "reboot<45>");
  auto panel = LoadedModule::OpenPanel(watchdog, object);
  const std::string before = panel->Render();
  Event reboot("WATCHDOG", "1", "REBOOT");
  Event change("WATCHDOG", "1", "CHANGE", "value<1>");
  EXPECT_EQ(watchdog.OnEvent(reboot), 1);
  EXPECT_EQ(watchdog.OnEvent(change), 1);
  EXPECT_EQ(panel->Render(), before);
  watchdog.OnPanelExit(panel.get());
}

}  // namespace
}  // namespace relio::test
