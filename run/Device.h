#pragma once
// Relio::Device: a board object ("RELIO") bound to an SDK device. It owns the device (released with
// destroy) and keeps the table of the board's physical resources (channels per direction, watchdog,
// sensors) and the object id bound to each, so that one resource serves at most one object.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "DeviceObject.h"

namespace Relio {

class Device : public DeviceObject {
 public:
  Device(Dravo::ILogger* logger, IMsgSender* sender, std::string id);
  ~Device() override;

  Dravo::IDevice* GetInterface() const { return m_pDevice; }
  void SetInterface(Dravo::IDevice* device) { m_pDevice = device; }
  bool IsBound() const { return m_pDevice != nullptr; }

  // Sets the board clock to the current UTC time; nothing when unbound.
  void SyncTime();

  // Records `id` as the holder of (`kind`, `index`); false, with a log line, when another id holds it.
  bool Claim(const std::string& kind, unsigned index, const std::string& id);
  // Frees (`kind`, `index`) when `id` holds it.
  void Unclaim(const std::string& kind, unsigned index, const std::string& id);

 private:
  Dravo::IDevice* m_pDevice = nullptr;
  std::mutex m_claimsLock;
  std::map<std::pair<std::string, unsigned>, std::string> m_claims;
};

}  // namespace Relio
