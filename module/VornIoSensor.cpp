/*
 * Handles the panels of the one sensor type given at construction. That type's settings entry
 * supplies the three edited fields and their defaults, and CHANGE events fill the current-value
 * field. A type with no entry in the table loads and saves nothing.
 */
#include "VornIoSensor.h"

#include "DebugTrace.h"
#include "PanelControlIds.h"
#include "SettingFields.h"
#include "messaging/Event.h"

namespace vorn {
namespace {

constexpr int kCurrentValueControl = relio::panel::kCurrentValueEdit;
constexpr int kMinimumControl = relio::panel::kMinimumEdit;
// "deviation", "maximum" and "minimum".
constexpr SettingControls kControls = {relio::panel::kPrecisionEdit, relio::panel::kMaximumEdit,
                                       kMinimumControl};

}  // namespace

VornIoSensor::VornIoSensor(IVornHost* host, const char* type) : VornPanelHandler(host), m_sType(type) {}

void VornIoSensor::OnPanelInit(vorn::IPanel* panel) {
  BindPanel(panel);
  std::uint64_t unused = 0;
  // The minimum edit is disabled when the host answers 0 for this type's "minimum" parameter; only
  // the return value is used.
  if (panel != nullptr && m_pHost->IsTypeParamAvailable(m_sType.c_str(), "minimum", &unused) == 0) {
    panel->Enable(kMinimumControl, false);
  }
  DebugTrace("OnPanelInit");
}

void VornIoSensor::OnPanelLoad(vorn::IPanel* panel, Msg& object) {
  const TypeSettings* settings = FindTypeSettings(m_sType);
  if (panel == nullptr || settings == nullptr) return;
  LoadSettingFields(*panel, object, *settings, kControls);
  DebugTrace("OnPanelLoad(%s)", object.ToString().c_str());
}

void VornIoSensor::OnPanelSave(vorn::IPanel* panel, Msg& object) {
  const TypeSettings* settings = FindTypeSettings(m_sType);
  if (panel == nullptr || settings == nullptr) return;
  SaveSettingFields(*panel, object, *settings, kControls);
  DebugTrace("OnPanelSave(%s)", object.ToString().c_str());
}

void VornIoSensor::ShowEvent(vorn::IPanel& panel, Event& event) {
  // Only CHANGE events update the field, and the text comes from the event's "value" parameter.
  if (event.GetAction() == "CHANGE") panel.SetText(kCurrentValueControl, GetParam(event, "value"));
}

}  // namespace vorn
