/*
 * Drives the channel combo and the state box of a digital input or output panel. An object with no
 * stored channel is offered the channels its siblings leave free. An object with a stored channel
 * sees it fixed and disabled, and saving a chosen channel fixes the combo the same way. The state
 * box follows the stored state on load and each event's action afterwards.
 */
#include "VornIoDigitalChannel.h"

#include <set>
#include <string>

#include "DebugTrace.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"

namespace vorn {

VornIoDigitalChannel::VornIoDigitalChannel(IVornHost* host, int channelCount)
    : VornPanelHandler(host), m_channelCount(channelCount) {}

void VornIoDigitalChannel::OnPanelLoad(vorn::IPanel* panel, Msg& object) {
  if (panel == nullptr) return;
  // The combo is cleared first so that a reload does not append to the previous object's entries.
  panel->ComboReset(kChannelControl);
  const std::string channel = GetParam(object, "chan");
  if (channel.empty()) {
    ListFreeChannels(*panel, object);
  } else {
    ShowFixedChannel(*panel, channel);
  }
  ShowObjectState(*panel, object);
  DebugTrace("OnPanelLoad(%s)", object.ToString().c_str());
}

void VornIoDigitalChannel::OnPanelSave(vorn::IPanel* panel, Msg& object) {
  if (panel == nullptr) return;
  const std::string channel = panel->GetText(kChannelControl);
  // An empty combo text stores nothing and leaves the combo as it is.
  if (!channel.empty()) {
    object.SetParam("chan", channel);
    panel->ComboReset(kChannelControl);
    ShowFixedChannel(*panel, channel);
  }
  DebugTrace("OnPanelSave(%s)", object.ToString().c_str());
}

void VornIoDigitalChannel::ShowEvent(vorn::IPanel& panel, Event& event) {
  ShowState(panel, event.GetAction());
}

void VornIoDigitalChannel::ListFreeChannels(vorn::IPanel& panel, Msg& object) {
  const std::string type = GetType();
  CStringArray siblings;
  // Siblings are looked up under the board given by the object's parent_id. For example, a sibling
  // on channel 3 removes "3" from the list 0 to 15.
  m_pHost->GetChildObjectIds("RELIO", GetParam(object, "parent_id").c_str(), type.c_str(), siblings);
  std::set<std::string> used;
  for (const std::string& sibling : siblings) {
    used.insert(m_pHost->GetObjectParam(type.c_str(), sibling.c_str(), "chan"));
  }
  for (int channel = 0; channel < m_channelCount; ++channel) {
    const std::string text = std::to_string(channel);
    if (used.count(text) == 0) panel.ComboAdd(kChannelControl, text);
  }
  panel.Enable(kChannelControl, true);
}

void VornIoDigitalChannel::ShowFixedChannel(vorn::IPanel& panel, const std::string& channel) {
  const int index = panel.ComboAdd(kChannelControl, channel);
  panel.ComboSetSel(kChannelControl, index);
  panel.Enable(kChannelControl, false);
}

void VornIoDigitalChannel::ShowObjectState(vorn::IPanel& panel, Msg& object) {
  ShowState(panel, m_pHost->GetObjectState(object.GetObjType().c_str(), object.GetObjId().c_str()));
}

void VornIoDigitalChannel::ShowState(vorn::IPanel& panel, const std::string& state) {
  if (state == "ON") panel.SetCheck(kStateControl, 1);
  if (state == "OFF") panel.SetCheck(kStateControl, 0);
}

}  // namespace vorn
