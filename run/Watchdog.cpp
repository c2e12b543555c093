/*
 * Binds a watchdog object to its board's SDK watchdog, arms it with millisecond time-outs and
 * kicks it from a stoppable thread. A new arm and a disarm both end the previous thread first.
 * Detach disarms before it drops the interface and leaves the board.
 */
#include "Watchdog.h"

#include <platform/thread_util.h>

#include <chrono>

#include "Device.h"
#include "Vocabulary.h"
#include "runtime/Debug.h"

namespace Relio {

Watchdog::Watchdog(Dravo::ILogger* logger, IMsgSender* sender, std::string id)
    : BoardChild(logger, sender, std::move(id)) {
  Trace(__LINE__, "Relio::Watchdog::Watchdog");
}

Watchdog::~Watchdog() {
  Detach();
  Trace(__LINE__, "Relio::Watchdog::~Watchdog");
}

void Watchdog::Start(unsigned reboot, unsigned boot, std::uint8_t repeat) {
  if (m_pWatchdog == nullptr) return;
  // Seconds to milliseconds in 32 bits: reboot 30 gives 30000 ms, so the thread kicks every 15000
  // ms.
  const std::uint32_t timeout = reboot * 1000u;
  if (timeout == 0) {
    if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
      logger->LogWarning("[%s] reboot time-out %u s: the watchdog stays disarmed", GetId().c_str(), reboot);
    }
    // What was armed before goes, so the board does not reboot the host for want of kicks.
    if (IsArmed()) Stop();
    return;
  }
  m_pWatchdog->SetupWatchdog(this, timeout, boot * 1000u, repeat);
  // The previous thread is stopped and joined before the new one is made, so only one thread kicks
  // at a time.
  EndKeepAlive();
  m_keepAlive = std::jthread(&Watchdog::KeepAlive, m_pWatchdog, timeout);
}

void Watchdog::SetSettings(unsigned reboot, unsigned boot, std::uint8_t repeat) {
  m_reboot = reboot;
  m_boot = boot;
  m_repeat = repeat;
  m_hasSettings = true;
}

bool Watchdog::AttachTo(Device& board) {
  // A bound object refuses a second board.
  if (IsBound() || !Reserve(board, Vocabulary::kWatchdog, 0)) return false;
  m_pWatchdog = board.GetInterface();
  return true;
}

void Watchdog::Stop() {
  if (m_pWatchdog == nullptr) return;
  // The kicks end first, so that the disarm is the last the board hears: a kick after it could start
  // the countdown again.
  EndKeepAlive();
  m_pWatchdog->SetupWatchdog(static_cast<Dravo::IWatchdogHandler*>(nullptr), 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
}

void Watchdog::Detach() {
  // Stop needs the interface, so it runs before the pointer is cleared.
  Stop();
  m_pWatchdog = nullptr;
  LeaveBoard();
}

void Watchdog::EndKeepAlive() {
  // After the join, joinable is false, so IsArmed reads false.
  if (!m_keepAlive.joinable()) return;
  m_keepAlive.request_stop();
  m_keepAlive.join();
}

void Watchdog::KeepAlive(std::stop_token stop, Dravo::IWatchdog* watchdog, std::uint32_t timeout) {
  platform::SetCurrentThreadName("relio-keepalive");
  std::mutex lock;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    watchdog->RestartWatchdog();
    std::unique_lock<std::mutex> hold(lock);
    // The predicate never holds, so the wait ends only on the stop request or after half the
    // time-out. A stop ends the loop at once.
    wake.wait_for(hold, stop, std::chrono::milliseconds(timeout / 2), [] { return false; });
  }
}

void Watchdog::WatchdogStateChanged(Dravo::WatchdogState_t newState, Dravo::sDateTime) {
  Trace(__LINE__, "Relio::Watchdog::WatchdogStateChanged", std::to_string(static_cast<int>(newState)));
  // Only the reboot state goes out; the others are only traced.
  if (newState == Dravo::WatchdogStateReboot) SendEvent(Vocabulary::kWatchdog, Vocabulary::kReboot);
}

}  // namespace Relio
