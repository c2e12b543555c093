#pragma once
// The three settings of the watchdog and of each sensor type, with the default each takes while it is
// not stored. The generated device tree stores the same defaults, and the runner applies them to an empty
// setting (its tests compare its table with this one).
#include <array>
#include <string_view>

namespace vorn {

struct TypeSetting {
  const char* param;
  const char* defaultValue;
};

struct TypeSettings {
  const char* type;
  std::array<TypeSetting, 3> settings;
};

// WATCHDOG first, then the five sensor types in the order the device tree creates them.
const std::array<TypeSettings, 6>& AllTypeSettings();

// Null for a type without such settings.
const TypeSettings* FindTypeSettings(std::string_view type);

}  // namespace vorn
