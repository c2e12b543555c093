/*
 * Implements the board object: creating and releasing its SDK device, the pauses between tries to
 * reopen a lost board, the known channel states under one lock and the resource claims under
 * another. A failed Open and every Close end in Wait, which starts the counters that RetryDue then
 * counts down, one tick per call.
 */
#include "Device.h"

#include <algorithm>
#include <ctime>

#include "runtime/Debug.h"

namespace Relio {

Device::Device(Dravo::ILogger* logger, IMsgSender* sender, std::string id)
    : DeviceObject(logger, sender, std::move(id)) {
  Trace(__LINE__, "Relio::Device::Device");
}

Device::~Device() {
  if (m_pDevice != nullptr) m_pDevice->destroy();
  m_pDevice = nullptr;
  Trace(__LINE__, "Relio::Device::~Device");
}

bool Device::Open(Dravo::IDravo& sdk) {
  // A device already created is kept; only an unbound object asks the SDK.
  if (m_pDevice == nullptr) {
    m_pDevice = sdk.createDevice(m_identity.brand.c_str(), m_identity.model.c_str(), m_identity.release,
                                 m_identity.serial.c_str());
  }
  if (m_pDevice == nullptr) {
    // Wait does nothing while the object is already lost, so repeated failures keep the growing
    // pauses.
    Wait();
    return false;
  }
  // Clearing m_lost lets a later Wait start again from a pause of 1.
  m_lost = false;
  return true;
}

void Device::Close() {
  if (m_pDevice == nullptr) return;
  m_pDevice->destroy();
  m_pDevice = nullptr;
  // Runs after m_pDevice is null, which Wait needs in order to mark the object lost.
  SetStartedAfresh(false);
  Wait();
}

void Device::SetStartedAfresh(bool started) {
  std::lock_guard<std::mutex> lock(m_statesLock);
  m_startedAfresh = started;
  m_states.clear();
}

std::optional<Dravo::DigitalState_t> Device::KnownState(const std::string& kind, unsigned index) const {
  std::lock_guard<std::mutex> lock(m_statesLock);
  const auto entry = m_states.find({kind, index});
  if (entry != m_states.end()) return entry->second;
  // An entry wins even when it is empty, so a forgotten channel reads as unknown on a fresh board
  // as well.
  if (m_startedAfresh) return Dravo::DigitalStateOff;
  return std::nullopt;
}

void Device::NoteState(const std::string& kind, unsigned index, Dravo::DigitalState_t state) {
  std::lock_guard<std::mutex> lock(m_statesLock);
  m_states[{kind, index}] = state;
}

void Device::ForgetState(const std::string& kind, unsigned index) {
  std::lock_guard<std::mutex> lock(m_statesLock);
  // Stores an empty entry instead of erasing it, so that the fresh start's off is not returned
  // again.
  m_states[{kind, index}] = std::nullopt;
}

void Device::Wait() {
  if (m_lost || m_pDevice != nullptr) return;
  m_lost = true;
  m_retryGap = 1;
  m_retryWait = 0;
}

// After Wait (gap 1, wait 0): tick 1 tries (gap 2), tick 2 waits, tick 3 tries (gap 4), ticks 4–5
// wait, and tick 6 tries (gap 8); then the gap stays at 10.
bool Device::RetryDue() {
  if (m_retryWait > 0) {
    --m_retryWait;
    return false;
  }
  m_retryWait = m_retryGap;
  if (m_retryGap < kMaxRetryGap) m_retryGap = std::min(m_retryGap * 2, kMaxRetryGap);
  return true;
}

void Device::SyncTime() {
  if (m_pDevice == nullptr) return;
  // std::time's seconds, cast to 32 bits, with 0 as the structure's second field.
  const Dravo::sDateTime now{static_cast<uint32_t>(std::time(nullptr)), 0};
  m_pDevice->SetupRealTimeClock(now);
}

bool Device::Claim(const std::string& kind, unsigned index, const std::string& id) {
  std::lock_guard<std::mutex> lock(m_claimsLock);
  // try_emplace inserts only when the resource is free, so the same id claiming again also
  // succeeds.
  const auto [entry, inserted] = m_claims.try_emplace({kind, index}, id);
  if (inserted || entry->second == id) return true;
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
    logger->LogWarning("%s %u of board [%s] is bound to [%s]; [%s] stays unbound", kind.c_str(), index,
                       GetId().c_str(), entry->second.c_str(), id.c_str());
  }
  return false;
}

void Device::Unclaim(const std::string& kind, unsigned index, const std::string& id) {
  std::lock_guard<std::mutex> lock(m_claimsLock);
  const auto entry = m_claims.find({kind, index});
  // Only the holder frees it; another id's Unclaim leaves the claim as it is.
  if (entry != m_claims.end() && entry->second == id) m_claims.erase(entry);
}

}  // namespace Relio
