// Input from the host that does not fit: unknown types and actions, missing or empty ids and parameters,
// events for objects whose panel is not open, panel calls after the panel's exit and null panels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PanelControlIds.h"
#include "fake_host.h"
#include "loaded_module.h"
#include "panel_helpers.h"

namespace relio::test {
namespace {

class ModuleRobustness : public ::testing::Test {
 protected:
  FakeHost host_;
  LoadedModule module_{host_};
};

const std::vector<Msg> kOddMessages = {
    Msg("", "", ""),
    Msg("NO_SUCH_TYPE", "1", "NO_SUCH_ACTION", "x<1>"),
    Msg("RELIO", "", "FOUND"),  // a report without any of its parameters
    Msg("RELIO", "", "FOUND", "serial<>"),
    Msg("DIGITAL_OUTPUT", "", "ON"),
    Msg("TEMPERATURE_SENSOR", "1", "CHANGE"),  // no value
    Msg("DIGITAL_INPUT", "1", "CREATE", "chan<>,parent_id<>"),
};

TEST_F(ModuleRobustness, OddMessagesReachEveryOperationWithoutHarm) {
  for (vorn::IVornObjectDLLExt* handler : module_.handlers()) {
    SCOPED_TRACE(handler->GetType());
    for (const Msg& odd : kOddMessages) {
      Event event(odd);
      React react(odd);
      EXPECT_EQ(handler->OnEvent(event), 1);
      EXPECT_EQ(handler->OnReact(react), 0);
      Msg object = odd;
      handler->OnCreate(object);
      handler->OnDelete(object);
    }
  }
  EXPECT_TRUE(host_.Events().empty());
}

TEST_F(ModuleRobustness, EveryPanelOperationSurvivesMissingParametersAndOddEvents) {
  for (vorn::IVornObjectDLLExt* handler : module_.handlers()) {
    SCOPED_TRACE(handler->GetType());
    // A panel of an ordinary object, as it looks before the odd calls.
    Msg ordinary(handler->GetType(), "7", "", "parent_id<1>");
    auto before = LoadedModule::OpenPanel(*handler, ordinary);
    const std::string expected = before->Render();
    handler->OnPanelExit(before.get());

    Msg object(handler->GetType(), "", "");
    auto panel = LoadedModule::OpenPanel(*handler, object);
    for (const Msg& odd : kOddMessages) {
      Event event(odd);
      event.SetParam("value", "");
      handler->OnEvent(event);
    }
    for (int control : {panel::kSerialEdit, panel::kBrandEdit, panel::kModelEdit, panel::kFirmwareEdit,
                        panel::kMinimumEdit, panel::kDisableCheck, panel::kObjectIdEdit,
                        panel::kGenerateButton, panel::kStateCheck, panel::kDeviceList, 0, -1}) {
      handler->OnPanelCommand(panel.get(), control);
    }
    handler->OnPanelSave(panel.get(), object);
    handler->OnPanelExit(panel.get());

    // The handler kept nothing of them: the same ordinary object opens as it did before.
    auto after = LoadedModule::OpenPanel(*handler, ordinary);
    EXPECT_EQ(after->Render(), expected);
    handler->OnPanelExit(after.get());
  }
}

TEST_F(ModuleRobustness, PanelCallsAfterTheExitTouchNothingTheModuleFreed) {
  vorn::IVornObjectDLLExt& board = module_.Handler("RELIO");
  Msg object("RELIO", "2", "");
  auto panel = LoadedModule::OpenPanel(board, object);
  Event found("RELIO", "", "FOUND", "serial<S1>,brand<B>,model<M>,firmware<1>");
  board.OnEvent(found);
  ASSERT_TRUE(panel->UserSelect(panel::kDeviceList, "S1"));
  board.OnPanelExit(panel.get());

  // The host misbehaves: the panel is used again without a new init, and exited twice.
  board.OnPanelCommand(panel.get(), panel::kDeviceList);
  EXPECT_EQ(panel->GetText(panel::kSerialEdit), "");
  board.OnPanelLoad(panel.get(), object);
  board.OnEvent(found);
  EXPECT_TRUE(ComboItems(*panel, panel::kDeviceList).empty());
  board.OnPanelExit(panel.get());

  for (vorn::IVornObjectDLLExt* handler : module_.handlers()) {
    auto other = LoadedModule::MakePanel(*handler, "9");
    Msg message(handler->GetType(), "9", "");
    handler->OnPanelInit(other.get());
    handler->OnPanelExit(other.get());
    handler->OnPanelLoad(other.get(), message);
    handler->OnPanelCommand(other.get(), panel::kStateCheck);
    handler->OnPanelSave(other.get(), message);
    Event event(handler->GetType(), "9", "ON");
    handler->OnEvent(event);
    handler->OnPanelExit(other.get());
  }
}

TEST_F(ModuleRobustness, NullPanelsAreIgnored) {
  for (vorn::IVornObjectDLLExt* handler : module_.handlers()) {
    Msg object(handler->GetType(), "1", "");
    handler->OnPanelInit(nullptr);
    handler->OnPanelLoad(nullptr, object);
    handler->OnPanelCommand(nullptr, panel::kStateCheck);
    handler->OnPanelCommand(nullptr, panel::kGenerateButton);
    handler->OnPanelCommand(nullptr, panel::kDeviceList);
    handler->OnPanelSave(nullptr, object);
    Event event(handler->GetType(), "1", "ON");
    handler->OnEvent(event);
    handler->OnPanelExit(nullptr);
    EXPECT_TRUE(object.GetParams().empty());
  }
}

}  // namespace
}  // namespace relio::test
