#pragma once
// Relio::DigitalInput: a "DIGITAL_INPUT" object bound to an SDK input channel, which it owns. Every state
// the board reports goes out as an Event "ON", "OFF" (or "" for another state byte).
#include <cstdint>
#include <optional>
#include <string>

#include "BoardChild.h"

namespace Relio {

class DigitalInput : private Dravo::IDigitalInputHandler, public BoardChild {
 public:
  DigitalInput(Dravo::ILogger* logger, IMsgSender* sender, std::string id);
  ~DigitalInput() override;

  Dravo::IDigitalInput* GetInterface() const { return m_pInput; }
  // Binds to `input`, owned from now on.
  void SetInterface(Dravo::IDigitalInput* input) { m_pInput = input; }
  bool IsBound() const override { return m_pInput != nullptr; }

  // The channel number of the last settings; none leaves the object unbound.
  void SetChannel(std::optional<std::uint8_t> channel) { m_channel = channel; }
  bool AttachTo(Device& board) override;
  // Bind.
  void ApplySettings() override { Bind(); }

  // Sets this object as the channel's handler again; nothing when unbound.
  void Bind();
  void Unbind();
  void Detach() override;

 private:
  void DigitalInputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override;

  Dravo::IDigitalInput* m_pInput = nullptr;
  std::optional<std::uint8_t> m_channel;
};

}  // namespace Relio
