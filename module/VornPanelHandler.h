#pragma once
// A handler that keeps the setup panel open for its type so that events reaching it from any thread can
// be shown there. The panel lock guards the bound panel and, while an event is shown, the panel's
// contents. It is never held while the handler calls the host's SendReact or SendEvent.
#include "runtime/CriticalSection.h"

#include <vorn/IPanel.h>

#include "PanelControlIds.h"
#include "VornDeviceHandler.h"

namespace vorn {

// The host's common part of every panel shows the object's id in this control.
inline constexpr int kObjectIdControl = relio::panel::kObjectIdEdit;

class VornPanelHandler : public VornDeviceHandler {
 public:
  using VornDeviceHandler::VornDeviceHandler;

  void OnPanelInit(vorn::IPanel* panel) override;
  void OnPanelExit(vorn::IPanel* panel) override;
  // Shows the event when a panel is bound for the event's type and object id; always answers 1.
  std::int32_t OnEvent(Event& event) override;

 protected:
  // Binds `panel` in place of any earlier one.
  void BindPanel(vorn::IPanel* panel);
  // Unbinds `panel` if it is the bound one: an exit of a panel that was already replaced leaves the
  // current one bound.
  void UnbindPanel(vorn::IPanel* panel);
  // Called with the panel lock held, for an event of the object that `panel` shows. Shows nothing here.
  virtual void ShowEvent(vorn::IPanel&, Event&) {}

  qivmisc::CriticalSection m_csPanel;
  vorn::IPanel* m_pPanel = nullptr;  // guarded by m_csPanel
};

}  // namespace vorn
