#pragma once
// Moves a type's three settings between an object's parameters and three edit fields of its panel.
#include <array>

#include <vorn/IPanel.h>

#include "TypeSettings.h"

class Msg;

namespace vorn {

using SettingControls = std::array<int, 3>;  // the edit of each setting, in the order of TypeSettings

// Shows each stored setting, or its default while it is empty or absent.
void LoadSettingFields(vorn::IPanel& panel, Msg& object, const TypeSettings& settings,
                       const SettingControls& controls);

// Stores the text of every field as typed, empty texts included.
void SaveSettingFields(vorn::IPanel& panel, Msg& object, const TypeSettings& settings,
                       const SettingControls& controls);

}  // namespace vorn
