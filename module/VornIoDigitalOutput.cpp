/*
 * Turns a click on the state box into an ON or OFF react for the object whose id the panel shows.
 */
#include "VornIoDigitalOutput.h"

#include "messaging/React.h"

namespace vorn {

void VornIoDigitalOutput::OnPanelCommand(vorn::IPanel* panel, std::int32_t controlId) {
  if (panel == nullptr || controlId != kStateControl) return;
  const bool checked = panel->GetCheck(kStateControl) != 0;
  React react(GetType(), panel->GetText(kObjectIdControl), checked ? "ON" : "OFF");
  m_pHost->SendReact(react);
}

}  // namespace vorn
