#pragma once
// Handler of the DIGITAL_INPUT type: one of a board's 16 inputs.
#include "VornIoDigitalChannel.h"

namespace vorn {

class VornIoDigitalInput : public VornIoDigitalChannel {
 public:
  explicit VornIoDigitalInput(IVornHost* host) : VornIoDigitalChannel(host, 16) {}

  CString GetType() override { return "DIGITAL_INPUT"; }
};

}  // namespace vorn
