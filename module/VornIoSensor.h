#pragma once
// One handler class for the five sensor types. Its panel edits the precision ("deviation") and the two
// alarm limits, and shows the value the runner last reported for the object whose panel is open.
#include "VornPanelHandler.h"

namespace vorn {

class VornIoSensor : public VornPanelHandler {
 public:
  VornIoSensor(IVornHost* host, const char* type);

  CString GetType() override { return m_sType; }
  std::int32_t GetTypeValueJ() override { return 1; }

  void OnPanelInit(vorn::IPanel* panel) override;
  void OnPanelLoad(vorn::IPanel* panel, Msg& object) override;
  void OnPanelSave(vorn::IPanel* panel, Msg& object) override;

 protected:
  void ShowEvent(vorn::IPanel& panel, Event& event) override;

 private:
  const CString m_sType;
};

}  // namespace vorn
