/*
 * Copies a type's three settings between an object's parameters and the panel's edits, pairing
 * control i with setting i.
 */
#include "SettingFields.h"

#include "messaging/Msg.h"

namespace vorn {

void LoadSettingFields(vorn::IPanel& panel, Msg& object, const TypeSettings& settings,
                       const SettingControls& controls) {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const TypeSetting& setting = settings.settings[i];
    std::string value = GetParam(object, setting.param);
    // An absent or empty parameter shows the type's default; for example, an empty watchdog
    // "repeat" shows "3".
    if (value.empty()) value = setting.defaultValue;
    panel.SetText(controls[i], value);
  }
}

void SaveSettingFields(vorn::IPanel& panel, Msg& object, const TypeSettings& settings,
                       const SettingControls& controls) {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    object.SetParam(settings.settings[i].param, panel.GetText(controls[i]));
  }
}

}  // namespace vorn
