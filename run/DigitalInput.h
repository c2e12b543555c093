#pragma once
// Relio::DigitalInput: a "DIGITAL_INPUT" object bound to an SDK input channel, which it owns. Every state
// the board reports goes out as an Event "ON", "OFF" (or "" for another state byte).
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
  bool IsBound() const { return m_pInput != nullptr; }

  // Sets this object as the channel's handler again; nothing when unbound.
  void Bind();
  void Unbind();
  void Detach() override;

 private:
  void DigitalInputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override;

  Dravo::IDigitalInput* m_pInput = nullptr;
};

}  // namespace Relio
