#pragma once
// Handler of the DIGITAL_OUTPUT type: one of a board's 8 outputs, which the panel's state box switches.
#include "VornIoDigitalChannel.h"

namespace vorn {

class VornIoDigitalOutput : public VornIoDigitalChannel {
 public:
  explicit VornIoDigitalOutput(IVornHost* host) : VornIoDigitalChannel(host, 8) {}

  CString GetType() override { return "DIGITAL_OUTPUT"; }
  // A report for the state box asks the runner to switch the output to the box's new state.
  void OnPanelCommand(vorn::IPanel* panel, std::int32_t controlId) override;
};

}  // namespace vorn
