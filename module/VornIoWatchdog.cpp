/*
 * Loads and saves the watchdog's reboot, boot and repeat settings through three panel edits, using
 * the table's WATCHDOG entry. Init and exit only trace.
 */
#include "VornIoWatchdog.h"

#include <vorn/IPanel.h>

#include "DebugTrace.h"
#include "PanelControlIds.h"
#include "SettingFields.h"
#include "messaging/Event.h"

namespace vorn {
namespace {

// "reboot", "boot" and "repeat".
constexpr SettingControls kControls = {relio::panel::kRebootTimeoutEdit, relio::panel::kBootTimeoutEdit,
                                       relio::panel::kRepeatsEdit};

const TypeSettings& WatchdogSettings() {
  // The table always contains WATCHDOG, so this lookup never yields null.
  return *FindTypeSettings("WATCHDOG");
}

}  // namespace

void VornIoWatchdog::OnPanelInit(vorn::IPanel*) {
  DebugTrace("OnPanelInit");
}

void VornIoWatchdog::OnPanelLoad(vorn::IPanel* panel, Msg& object) {
  if (panel == nullptr) return;
  // Stored values that are empty show the defaults 30, 300 and 3.
  LoadSettingFields(*panel, object, WatchdogSettings(), kControls);
  DebugTrace("OnPanelLoad(%s)", object.ToString().c_str());
}

void VornIoWatchdog::OnPanelSave(vorn::IPanel* panel, Msg& object) {
  if (panel == nullptr) return;
  SaveSettingFields(*panel, object, WatchdogSettings(), kControls);
  DebugTrace("OnPanelSave(%s)", object.ToString().c_str());
}

void VornIoWatchdog::OnPanelExit(vorn::IPanel*) {
  DebugTrace("OnPanelExit");
}

std::int32_t VornIoWatchdog::OnEvent(Event& event) {
  DebugTrace("OnEvent(%s)", event.ToString().c_str());
  // Every event is traced and answered with 1.
  return 1;
}

}  // namespace vorn
