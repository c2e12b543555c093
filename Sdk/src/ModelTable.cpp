/*
 * Holds the fixed table of known board models and, per product id, the first release that takes
 * the long watchdog form. Both are searched linearly. Matches return a pointer into static
 * storage, so it stays valid for the program's life.
 */
#include "ModelTable.h"

#include <cstring>

namespace Dravo {

namespace {

constexpr uint16_t kVendorId = 0xA0A0;

// Product ids 0 and 1 each appear with release 0x0000 and with one higher release; id 2 appears
// only at 0x0100.
const std::array<ModelRow, 5> kRows = {{
    {kVendorId, "TMSL", 0, "RELIO-FW-A2-1.1.0", 0x0000},
    {kVendorId, "TMSL", 0, "RELIO-A2", 0x0111},
    {kVendorId, "TMSL", 1, "RELIO-FW-B3-1.0.0", 0x0000},
    {kVendorId, "TMSL", 1, "RELIO-B3", 0x0101},
    {kVendorId, "TMSL", 2, "RELIO-A1", 0x0100},
}};

// The first release of each product id that takes the long watchdog form.
struct LongWatchdogFrom {
  uint32_t productId;
  uint16_t release;
};
// One entry per product id; an id not listed never takes the long form.
constexpr LongWatchdogFrom kLongWatchdogFrom[] = {{0, 0x0111}, {1, 0x0101}, {2, 0x0100}};

}  // namespace

const std::array<ModelRow, 5>& ModelTable::rows() {
  return kRows;
}

const ModelRow* ModelTable::matchDevice(uint16_t vendorId, uint32_t productId, uint16_t release) {
  for (const ModelRow& row : kRows) {
    if (row.vendorId == vendorId && row.productId == productId && row.release == release) {
      return &row;
    }
  }
  return nullptr;
}

const ModelRow* ModelTable::matchStrings(const char* manufacturer, const char* product, uint16_t release) {
  if (manufacturer == nullptr || product == nullptr) {
    return nullptr;
  }
  for (const ModelRow& row : kRows) {
    if (std::strcmp(row.manufacturer, manufacturer) == 0 && std::strcmp(row.product, product) == 0 &&
        row.release == release) {
      return &row;
    }
  }
  return nullptr;
}

bool ModelTable::hasLongWatchdogForm(uint32_t productId, uint16_t release) {
  for (const LongWatchdogFrom& from : kLongWatchdogFrom) {
    if (from.productId == productId) {
      // The first entry with this id decides: product 0 at release 0x0110 is below 0x0111 and gets
      // false, while 0x0111 or above gets true.
      return release >= from.release;
    }
  }
  return false;
}

}  // namespace Dravo
