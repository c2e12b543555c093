#pragma once
// What the digital input and output handlers share: the panel chooses the object's channel among those
// that no sibling of the same type under the same board uses, and shows the channel's state.
#include "VornPanelHandler.h"

namespace vorn {

class VornIoDigitalChannel : public VornPanelHandler {
 public:
  VornIoDigitalChannel(IVornHost* host, int channelCount);

  void OnPanelLoad(vorn::IPanel* panel, Msg& object) override;
  void OnPanelSave(vorn::IPanel* panel, Msg& object) override;

 protected:
  static constexpr int kChannelControl = relio::panel::kChannelList;
  static constexpr int kStateControl = relio::panel::kStateCheck;

  void ShowEvent(vorn::IPanel& panel, Event& event) override;

 private:
  // Lists the channels 0 to N - 1 (as text) that no sibling's "chan" equals.
  void ListFreeChannels(vorn::IPanel& panel, Msg& object);
  static void ShowFixedChannel(vorn::IPanel& panel, const std::string& channel);
  void ShowObjectState(vorn::IPanel& panel, Msg& object);
  // Checks the state box for "ON", clears it for "OFF" and leaves it as it is for any other text.
  static void ShowState(vorn::IPanel& panel, const std::string& state);

  const int m_channelCount;
};

}  // namespace vorn
