#pragma once
// The control ids of the module's setup panels: the dialog templates in panel_resources.cpp are written
// with them, the handlers find their controls by them, and the tests drive the panels by them. Ids repeat
// across templates: each template has its own meaning for 1010..1014, 1171 and 1201.

namespace relio::panel {

// The host's common part, at the top of every template.
inline constexpr int kDisableCheck = 1099;
inline constexpr int kObjectIdEdit = 1100;
inline constexpr int kNameEdit = 1101;
inline constexpr int kRegionList = 1102;
inline constexpr int kParentLabel = 1103;
inline constexpr int kParentList = 1104;
inline constexpr int kRegionLabel = 1106;

// The board (IDD_RELIO_SETUP).
inline constexpr int kSerialEdit = 1010;
inline constexpr int kBrandEdit = 1011;
inline constexpr int kModelEdit = 1012;
inline constexpr int kFirmwareEdit = 1013;
inline constexpr int kGenerateButton = 1169;  // "Generate device tree"
inline constexpr int kDeviceList = 1201;      // "Unused devices"

// The digital input and output (IDD_DIGITAL_INPUT_SETUP, IDD_DIGITAL_OUTPUT_SETUP).
inline constexpr int kChannelList = 1201;
inline constexpr int kStateCheck = 1171;

// The watchdog (IDD_WATCHDOG_SETUP).
inline constexpr int kRebootTimeoutEdit = 1010;
inline constexpr int kBootTimeoutEdit = 1011;
inline constexpr int kRepeatsEdit = 1012;

// The five sensor types (one template).
inline constexpr int kCurrentValueEdit = 1010;
inline constexpr int kPrecisionEdit = 1012;
inline constexpr int kMaximumEdit = 1013;
inline constexpr int kMinimumEdit = 1014;
inline constexpr int kPrecisionSpin = 1170;
inline constexpr int kMaximumSpin = 1171;
inline constexpr int kMinimumSpin = 1172;

}  // namespace relio::panel
