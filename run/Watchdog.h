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
  bool IsBound() const { return m_pWatchdog != nullptr; }

  // Arms the board with reboot and boot time-outs in seconds (times 1000, 32-bit) and `repeat`, then
  // replaces the keep-alive thread. Nothing when unbound.
  void Start(unsigned reboot, unsigned boot, std::uint8_t repeat);
  // Ends the keep-alive thread, then disarms the board; nothing when unbound.
  void Stop();
  void Detach() override;

 private:
  void WatchdogStateChanged(Dravo::WatchdogState_t newState, Dravo::sDateTime time) override;
  void EndKeepAlive();
  static void KeepAlive(std::stop_token stop, Dravo::IWatchdog* watchdog, std::uint32_t timeout);

  Dravo::IWatchdog* m_pWatchdog = nullptr;
  std::jthread m_keepAlive;
};

}  // namespace Relio
