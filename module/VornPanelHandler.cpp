/*
 * Keeps at most one bound panel under m_csPanel: OnPanelInit binds it, OnPanelExit unbinds it, and
 * OnEvent passes matching events to ShowEvent while holding the lock.
 */
#include "VornPanelHandler.h"

#include "DebugTrace.h"
#include "messaging/Event.h"
#include "runtime/AutoLock.h"

namespace vorn {

void VornPanelHandler::OnPanelInit(vorn::IPanel* panel) {
  BindPanel(panel);
  DebugTrace("OnPanelInit");
}

void VornPanelHandler::OnPanelExit(vorn::IPanel* panel) {
  UnbindPanel(panel);
  DebugTrace("OnPanelExit");
}

std::int32_t VornPanelHandler::OnEvent(Event& event) {
  {
    AutoLock lock(m_csPanel);
    // The event must be for this handler's type and for the object id shown in the bound panel's
    // common id control. Events for other objects of the type are only traced.
    if (m_pPanel != nullptr && event.GetObjType() == GetType() &&
        event.GetObjId() == m_pPanel->GetText(kObjectIdControl)) {
      ShowEvent(*m_pPanel, event);
    }
  }
  // Tracing happens after the lock is released.
  DebugTrace("OnEvent(%s)", event.ToString().c_str());
  return 1;
}

void VornPanelHandler::BindPanel(vorn::IPanel* panel) {
  AutoLock lock(m_csPanel);
  m_pPanel = panel;
}

void VornPanelHandler::UnbindPanel(vorn::IPanel* panel) {
  AutoLock lock(m_csPanel);
  if (m_pPanel == panel) m_pPanel = nullptr;
}

}  // namespace vorn
