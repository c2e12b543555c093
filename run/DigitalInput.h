#pragma once
// Relio::DigitalInput: a "DIGITAL_INPUT" object bound to an SDK input channel, which it owns. Every state
// the board reports goes out as an Event "ON", "OFF" (or "" for another state byte).
#include <cstdint>
#include <optional>
#include <string>

#include "BoardChild.h"
#include "SdkHandle.h"

namespace Relio {

class DigitalInput : private Dravo::IDigitalInputHandler, public BoardChild {
 public:
  // A board's inputs are numbered 0 to kChannels - 1.
  static constexpr unsigned kChannels = 16;

  DigitalInput(Dravo::ILogger* logger, IMsgSender* sender, std::string id);
  ~DigitalInput() override;

  Dravo::IDigitalInput* GetInterface() const { return m_input.get(); }
  bool IsBound() const override { return m_input != nullptr; }

  // The channel number of the last settings; none leaves the object unbound.
  void SetChannel(std::optional<std::uint8_t> channel) { m_channel = channel; }
  bool AttachTo(Device& board) override;
  // Bind.
  void ApplySettings() override { Bind(); }
  // The input's state as the board object knows it: off on a board that started afresh (it reads its
  // inputs off until it reports one), else the board's last report of it; nothing once an object bound to
  // the input let go of it (a change while none heard it went unheard).
  void ReportKnownState() override;

  // Sets this object as the channel's handler again; nothing when unbound.
  void Bind();
  void Unbind();
  void Detach() override;

 private:
  void DigitalInputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override;

  SdkHandle<Dravo::IDigitalInput> m_input;
  std::optional<std::uint8_t> m_channel;
};

}  // namespace Relio
