#pragma once
// The boards the SDK knows: one row per model and firmware release. Discovery matches devices by vendor
// id, product id and release; opening a board matches the strings and the release.
#include <array>
#include <cstdint>

namespace Dravo {

struct ModelRow {
  uint16_t vendorId;
  const char* manufacturer;
  uint32_t productId;
  const char* product;
  uint16_t release;
};

class ModelTable {
 public:
  static const std::array<ModelRow, 5>& rows();

  // The first row with the same vendor id, product id and release; null when none matches.
  static const ModelRow* matchDevice(uint16_t vendorId, uint32_t productId, uint16_t release);
  // The first row with exactly these strings (byte for byte) and release; null when none matches or a
  // string is null.
  static const ModelRow* matchStrings(const char* manufacturer, const char* product, uint16_t release);

  // Whether a board of this product id and release takes the watchdog command with boot time-out and
  // repeats; older boards take the reboot time-out alone.
  static bool hasLongWatchdogForm(uint32_t productId, uint16_t release);
};

}  // namespace Dravo
