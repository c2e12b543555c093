#pragma once
// Relio::Watchdog: a "WATCHDOG" object bound to the watchdog of its board (borrowed from the board's SDK
// device). Start arms the board and runs one keep-alive thread that kicks the watchdog every half reboot
// time-out; Stop disarms the board and ends the thread. A reboot reported by the board goes out as "REBOOT".
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "BoardChild.h"

namespace Relio {

class Watchdog : private Dravo::IWatchdogHandler, public BoardChild {
 public:
  Watchdog(Dravo::ILogger* logger, IMsgSender* sender, std::string id);
  ~Watchdog() override;

  Dravo::IWatchdog* GetInterface() const { return m_pWatchdog; }
  void SetInterface(Dravo::IWatchdog* watchdog) { m_pWatchdog = watchdog; }
  bool IsBound() const override { return m_pWatchdog != nullptr; }

  // Arms the board with reboot and boot time-outs in seconds (times 1000: at most 4294967 s each, which
  // the settings are checked for) and `repeat`, then replaces the keep-alive thread. Nothing when unbound.
  // A reboot time-out of 0 s would have the thread kick without pause: it arms nothing, and the watchdog
  // stays disarmed, with a warning, until a valid time-out comes.
  void Start(unsigned reboot, unsigned boot, std::uint8_t repeat);
  // Ends the keep-alive thread, then disarms the board; nothing when unbound.
  void Stop();
  void Detach() override;

  // The periods of the last settings, which ApplySettings starts with; a watchdog never given settings
  // is not armed by ApplySettings.
  void SetSettings(unsigned reboot, unsigned boot, std::uint8_t repeat);
  bool AttachTo(Device& board) override;
  void ApplySettings() override {
    if (m_hasSettings) Start(m_reboot, m_boot, m_repeat);
  }
  // Whether the board is armed by this object (its keep-alive thread runs).
  bool IsArmed() const { return m_keepAlive.joinable(); }

 private:
  void WatchdogStateChanged(Dravo::WatchdogState_t newState, Dravo::sDateTime time) override;
  void EndKeepAlive();
  static void KeepAlive(std::stop_token stop, Dravo::IWatchdog* watchdog, std::uint32_t timeout);

  Dravo::IWatchdog* m_pWatchdog = nullptr;
  std::jthread m_keepAlive;
  unsigned m_reboot = 0;
  unsigned m_boot = 0;
  std::uint8_t m_repeat = 0;
  bool m_hasSettings = false;
};

}  // namespace Relio
