/*
 * Holds the constant table of per-type settings and their defaults, and finds a type in it by
 * exact name.
 */
#include "TypeSettings.h"

namespace vorn {

const std::array<TypeSettings, 6>& AllTypeSettings() {
  // The table is a function-local constant, so every caller gets a reference to the same single
  // table.
  static constexpr std::array<TypeSettings, 6> kSettings = {{
      {"WATCHDOG", {{{"reboot", "30"}, {"boot", "300"}, {"repeat", "3"}}}},
      {"DUST_SENSOR", {{{"deviation", "1"}, {"maximum", "60"}, {"minimum", "0"}}}},
      {"TEMPERATURE_SENSOR", {{{"deviation", "1"}, {"maximum", "60"}, {"minimum", "-30"}}}},
      {"HUMIDITY_SENSOR", {{{"deviation", "1"}, {"maximum", "80"}, {"minimum", "0"}}}},
      {"INTERNAL_VOLTAGE", {{{"deviation", "0.1"}, {"maximum", "3.5"}, {"minimum", "3.1"}}}},
      {"EXTERNAL_VOLTAGE", {{{"deviation", "0.5"}, {"maximum", "14.5"}, {"minimum", "10.5"}}}},
  }};
  return kSettings;
}

const TypeSettings* FindTypeSettings(std::string_view type) {
  for (const TypeSettings& entry : AllTypeSettings()) {
    // This is a linear search over the six entries; "WATCHDOG" matches the first, and an unknown
    // type returns null.
    if (type == entry.type) return &entry;
  }
  return nullptr;
}

}  // namespace vorn
