#pragma once
// Handler of the WATCHDOG type: its panel edits the reboot and boot time-outs and the repeat count. It
// shows nothing outside the calls that pass a panel in, so it binds none.
#include "VornDeviceHandler.h"

namespace vorn {

class VornIoWatchdog : public VornDeviceHandler {
 public:
  using VornDeviceHandler::VornDeviceHandler;

  CString GetType() override { return "WATCHDOG"; }
  std::int32_t GetTypeValueJ() override { return 1; }

  void OnPanelInit(vorn::IPanel* panel) override;
  void OnPanelLoad(vorn::IPanel* panel, Msg& object) override;
  void OnPanelSave(vorn::IPanel* panel, Msg& object) override;
  void OnPanelExit(vorn::IPanel* panel) override;
  std::int32_t OnEvent(Event& event) override;
};

}  // namespace vorn
