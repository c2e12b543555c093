#pragma once
// The SDK object: holds the HID library for its lifetime, runs discoveries on its own worker against the
// model table, and opens boards.
#include <dravo/dravo.h>

#include <memory>

#include "HidLibrary.h"
#include "Worker.h"

namespace Dravo {

class DravoImpl : public IDravo, public ILoggingService {
 public:
  // Throws std::runtime_error when the HID library does not start (after logging it).
  explicit DravoImpl(ILogger* logger);
  virtual ~DravoImpl();
  DravoImpl(const DravoImpl&) = delete;
  DravoImpl& operator=(const DravoImpl&) = delete;

  // IDiscovery
  unsigned StartDiscovery(IDiscoveryHandler* handler) override;
  unsigned StartDiscovery(IAsyncOperationHandler* completion, IDiscoveryHandler* handler) override;
  // IDravo
  void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch) override;
  IDevice* createDevice(const char* manufacturer, const char* product, uint16_t release,
                        const char* serial) override;
  // IDestroyable
  void destroy() override { delete this; }
  // ILoggingService
  ILogger* GetLogger() override { return m_logger; }

 private:
  void discover(IDiscoveryHandler* handler);

  ILogger* const m_logger;
  std::shared_ptr<hidapi::Library> m_library;
  std::unique_ptr<Worker> m_worker;
};

}  // namespace Dravo
