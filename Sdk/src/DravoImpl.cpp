/*
 * Implements the SDK object. The constructor starts the HID library and then a worker. Discoveries
 * are queued on that worker and run inside RunOperation, so any exception completes the operation
 * with 3. Discovery keeps each enumerated device found in the model table with a serial number and
 * reports each board once. createDevice looks a board up by its reported strings and opens it with
 * the row's numeric ids, sharing the library pointer so the library outlives this object while any
 * board holds it.
 */
#include "DravoImpl.h"

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "DeviceImpl.h"
#include "HidEnumeration.h"
#include "Log.h"
#include "ModelTable.h"
#include "Operation.h"
#include "SyncOperationHandlerImpl.h"
#include "WideText.h"

namespace Dravo {

using detail::LevelError;
using detail::LevelInfo;

DravoImpl::DravoImpl(ILogger* logger) : m_logger(logger) {
  try {
    m_library = std::make_shared<hidapi::Library>();
  } catch (const std::runtime_error& error) {
    DRAVO_LOG(*this, LevelError, "Dravo::DravoImpl::DravoImpl", "Load HID error: " << error.what());
    // Rethrows after logging, so the caller sees the failed start and no worker is created.
    throw;
  }
  // The worker's thread starts only once the library has, so a failed start leaves no thread behind.
  m_worker = std::make_unique<Worker>();
}

DravoImpl::~DravoImpl() {
  // Discoveries already queued run to their end; then the library may end (once no board holds it).
  m_worker.reset();
  // Drops only this object's share; boards opened here still keep the library running.
  m_library.reset();
}

void DravoImpl::GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch) {
  // Each out-pointer is optional; a null one is skipped.
  if (major != nullptr) *major = DRAVO_VERSION_MAJOR;
  if (minor != nullptr) *minor = DRAVO_VERSION_MINOR;
  if (patch != nullptr) *patch = DRAVO_VERSION_PATCH;
}

unsigned DravoImpl::StartDiscovery(IDiscoveryHandler* handler) {
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) { return StartDiscovery(c, handler); });
}

unsigned DravoImpl::StartDiscovery(IAsyncOperationHandler* completion, IDiscoveryHandler* handler) {
  // The work captures this and the handler pointer; the destructor resets the worker first, which
  // lets queued discoveries finish before the library share goes.
  PostOperation(*m_worker, completion, [this, completion, handler] {
    RunOperation(
        completion, [this, handler] { discover(handler); },
        [this](const char* text) { DRAVO_LOG(*this, LevelInfo, "Dravo::DravoImpl::StartDiscovery", text); });
  });
  // Returns success as soon as the work is queued; the real outcome reaches the completion
  // handler, or the waiter of the synchronous form.
  return ResultSuccess;
}

void DravoImpl::discover(IDiscoveryHandler* handler) {
  // Thrown inside RunOperation, so a null handler becomes a completion with 3 rather than an error
  // return from StartDiscovery.
  if (handler == nullptr) {
    throw std::invalid_argument("discovery handler is null");
  }
  // A board may be listed once per interface: report each one once.
  using BoardKey = std::tuple<uint16_t, uint16_t, uint16_t, std::string>;
  std::set<BoardKey> reported;
  // Throws when the list cannot be read, which fails the operation; an empty list reports nothing
  // and succeeds.
  const hidapi::Enumeration devices;
  for (const hid_device_info* device = devices.first(); device != nullptr; device = device->next) {
    if (ModelTable::matchDevice(device->vendor_id, device->product_id, device->release_number) == nullptr) {
      continue;
    }
    const std::string serial = Narrow(device->serial_number);
    // A device without a serial number is never reported.
    if (serial.empty()) {
      continue;
    }
    // The key includes all three ids and the serial: a board listed on two interfaces gives the
    // same key, emplace returns false the second time, and the board is reported once.
    if (!reported.emplace(device->vendor_id, device->product_id, device->release_number, serial).second) {
      continue;
    }
    // The narrowed strings are temporaries alive only for this call; a handler that keeps them
    // must copy them.
    handler->OnDeviceFound(Narrow(device->manufacturer_string).c_str(),
                           Narrow(device->product_string).c_str(), device->release_number, serial.c_str());
  }
}

IDevice* DravoImpl::createDevice(const char* manufacturer, const char* product, uint16_t release,
                                 const char* serial) {
  // Matches on the strings and release exactly as OnDeviceFound reported them.
  const ModelRow* row = ModelTable::matchStrings(manufacturer, product, release);
  if (row == nullptr || serial == nullptr) {
    return nullptr;
  }
  try {
    auto* device = new DeviceImpl(m_library, m_logger, row->vendorId, static_cast<uint16_t>(row->productId),
                                  row->release, Widen(serial));
    // A device that did not open is released through its own destroy, not deleted here.
    if (!device->isOpen()) {
      device->destroy();
      return nullptr;
    }
    return device;
  } catch (const std::exception&) {
    DRAVO_LOG(*this, LevelError, "Dravo::DravoImpl::createDevice", "Failed to create usb device");
    return nullptr;
  }
}

}  // namespace Dravo
