#pragma once
// Relio::DigitalOutput: a "DIGITAL_OUTPUT" object bound to an SDK output channel, which it owns. Every state
// the board reports goes out as an Event "ON", "OFF" (or "" for another state byte).
#include <cstdint>
#include <optional>
#include <string>

#include "BoardChild.h"
#include "SdkHandle.h"

namespace Relio {

class DigitalOutput : private Dravo::IDigitalOutputHandler, public BoardChild {
 public:
  // A board's outputs are numbered 0 to kChannels - 1.
  static constexpr unsigned kChannels = 8;

  DigitalOutput(Dravo::ILogger* logger, IMsgSender* sender, std::string id);
  ~DigitalOutput() override;

  Dravo::IDigitalOutput* GetInterface() const { return m_output.get(); }
  bool IsBound() const override { return m_output != nullptr; }

  // The channel number of the last settings; none leaves the object unbound.
  void SetChannel(std::optional<std::uint8_t> channel) { m_channel = channel; }
  bool AttachTo(Device& board) override;
  // Bind.
  void ApplySettings() override { Bind(); }
  // The output's state as the board object knows it: off on a board that started afresh, else what it was
  // last set to or the board last reported. Nothing is switched.
  void ReportKnownState() override;

  // Sets this object as the channel's handler again; nothing when unbound.
  void Bind();
  void Unbind();
  void Detach() override;
  // Switches the output (1 on, 0 off); nothing when unbound. The board's report of the new state is
  // what sends an event.
  void SetState(int value);

 private:
  void DigitalOutputStateChanged(Dravo::DigitalState_t state, Dravo::sDateTime time) override;

  SdkHandle<Dravo::IDigitalOutput> m_output;
  std::optional<std::uint8_t> m_channel;
};

}  // namespace Relio
