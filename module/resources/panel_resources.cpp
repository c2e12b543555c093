// The setup panels' dialog templates and bitmaps, kept as text in their own ELF section so that the host
// reads them from the library file without loading it; CreateVornObject stays the module's only export.
// Format: host/PanelResources.h of the stand-in host (one control per line in template and tab order;
// positions x, y, width, height in dialog units; bitmaps as rows of hex indexes into the standard 16-colour
// palette, 6 dark cyan and 9 red).
//
// The text is put together at compile time from the pieces below, so what several templates share is
// written once: every template starts with the host's common part, the two channel templates share their
// channel list and the five sensor types share one template.
#include <cstddef>

#include "PanelControlIds.h"

namespace {

using namespace relio::panel;

// A text built at compile time; `chars` holds it with its terminating NUL, exactly as a string literal.
template <std::size_t N>
struct ResourceText {
  char chars[N] = {};
};

template <std::size_t N>
consteval ResourceText<N> Text(const char (&text)[N]) {
  ResourceText<N> result;
  for (std::size_t i = 0; i < N; ++i) result.chars[i] = text[i];
  return result;
}

// The two texts one after the other, with one terminating NUL.
template <std::size_t A, std::size_t B>
consteval ResourceText<A + B - 1> operator+(const ResourceText<A>& first, const ResourceText<B>& second) {
  ResourceText<A + B - 1> result;
  for (std::size_t i = 0; i + 1 < A; ++i) result.chars[i] = first.chars[i];
  for (std::size_t i = 0; i < B; ++i) result.chars[A - 1 + i] = second.chars[i];
  return result;
}

template <std::size_t A, std::size_t B>
consteval ResourceText<A + B - 1> operator+(const ResourceText<A>& first, const char (&second)[B]) {
  return first + Text(second);
}

// The decimal digits of a control id, as text.
consteval std::size_t DigitCount(int value) {
  return value < 10 ? 1 : 1 + DigitCount(value / 10);
}

template <int Value>
consteval ResourceText<DigitCount(Value) + 1> IdText() {
  static_assert(Value > 0);
  ResourceText<DigitCount(Value) + 1> result;
  int rest = Value;
  for (std::size_t i = DigitCount(Value); i-- > 0; rest /= 10)
    result.chars[i] = static_cast<char>('0' + rest % 10);
  return result;
}

// One control line of a template: its kind, its id, then position, size, text and styles.
template <int Id, std::size_t K, std::size_t R>
consteval auto Control(const char (&kind)[K], const char (&rest)[R]) {
  return Text("  ") + kind + " " + IdText<Id>() + " " + rest + "\n";
}

// A line without an id (labels and group boxes, "-"), given whole.
template <std::size_t N>
consteval auto Line(const char (&line)[N]) {
  return Text("  ") + line + "\n";
}

// The DIALOG line and the top of the host's common part: object id, name, "Disable" and the parent list,
// whose y (given as text) differs between templates.
template <std::size_t N, std::size_t Y>
consteval auto DialogTop(const char (&name)[N], const char (&parentListY)[Y]) {
  return Text("DIALOG ") + name + R"( 390 244 "MS Sans Serif" 8)" + "\n" +
         Control<kObjectIdEdit>("EDIT", R"(7 7 35 12 "" readonly)") +
         Control<kNameEdit>("EDIT", R"(45 7 100 12 "")") +
         Control<kDisableCheck>("CHECKBOX", R"(93 25 52 8 "Disable" auto)") + "  DROPLIST " +
         IdText<kParentList>() + " 7 " + parentListY + R"( 138 81 "" sorted)" + "\n";
}

// The rest of the common part: the region list and the labels of the two lists. In the board's
// template its list of unused devices comes between the two parts in tab order.
constexpr auto kCommonPartEnd = Control<kRegionList>("DROPLIST", R"(45 84 100 78 "" sorted)") +
                                Control<kRegionLabel>("LABEL", R"(7 87 24 8 "Region")") +
                                Control<kParentLabel>("LABEL", R"(7 25 82 8 "Parent")");

// The labels pair with the edits by position, not by order.
constexpr auto kBoardDialog =
    DialogTop("IDD_RELIO_SETUP", "38") + Control<kDeviceList>("COMBOBOX", R"(257 15 113 64 "")") +
    kCommonPartEnd + Line(R"(GROUPBOX - 163 3 211 105 "Settings")") +
    Line(R"(LABEL - 168 44 83 12 "Brand" right)") +
    Control<kSerialEdit>("EDIT", R"(257 29 113 12 "" readonly)") +
    Line(R"(LABEL - 168 59 83 12 "Model" right)") +
    Control<kBrandEdit>("EDIT", R"(257 44 113 12 "" readonly)") +
    Line(R"(LABEL - 168 29 83 12 "Serial number" right)") +
    Control<kModelEdit>("EDIT", R"(257 60 113 12 "" readonly)") +
    Line(R"(LABEL - 168 75 83 12 "Frmware version" right)") +
    Control<kGenerateButton>("BUTTON", R"(257 91 113 11 "Generate device tree" hidden disabled)") +
    Line(R"(LABEL - 168 15 83 12 "Unused devices" right)") +
    Control<kFirmwareEdit>("EDIT", R"(257 75 113 12 "" readonly)") + "END\n";

// The channel list of both channel templates; each ends with its own state box.
constexpr auto kChannelSettings = Line(R"(GROUPBOX - 163 3 211 32 "Settings")") +
                                  Line(R"(LABEL - 167 16 37 12 "Channel" right)") +
                                  Control<kChannelList>("DROPLIST", R"(214 16 48 30 "" sorted)");

constexpr auto kDigitalInputDialog =
    DialogTop("IDD_DIGITAL_INPUT_SETUP", "37") + kCommonPartEnd + kChannelSettings +
    Control<kStateCheck>("CHECKBOX", R"(272 16 20 12 "" auto disabled)") + "END\n";

constexpr auto kDigitalOutputDialog = DialogTop("IDD_DIGITAL_OUTPUT_SETUP", "37") + kCommonPartEnd +
                                      kChannelSettings +
                                      Control<kStateCheck>("CHECKBOX", R"(272 17 16 10 "" auto)") + "END\n";

constexpr auto kWatchdogDialog = DialogTop("IDD_WATCHDOG_SETUP", "37") + kCommonPartEnd +
                                 Line(R"(LABEL - 168 14 105 12 "Reboot timeout" right)") +
                                 Line(R"(GROUPBOX - 163 3 211 66 "Settings")") +
                                 Control<kRebootTimeoutEdit>("EDIT", R"(279 14 79 12 "")") +
                                 Line(R"(LABEL - 168 31 105 12 "Boot timeout" right)") +
                                 Control<kBootTimeoutEdit>("EDIT", R"(279 31 79 12 "")") +
                                 Line(R"(LABEL - 168 49 105 12 "Repeats" right)") +
                                 Control<kRepeatsEdit>("EDIT", R"(279 49 79 12 "")") + "END\n";

// The one template of the five sensor types: the current value, then precision and the two limits.
template <std::size_t N>
consteval auto SensorDialog(const char (&name)[N]) {
  return DialogTop(name, "39") + kCommonPartEnd + Line(R"(GROUPBOX - 163 3 211 86 "Settings")") +
         Line(R"(LABEL - 170 14 118 14 "Current value" right)") +
         Control<kCurrentValueEdit>("EDIT", R"(296 14 40 14 "" readonly digits)") +
         Line(R"(LABEL - 171 33 117 14 "Precision" right)") +
         Control<kPrecisionEdit>("EDIT", R"(296 33 63 14 "")") +
         Control<kPrecisionSpin>("UPDOWN", R"(360 33 10 14 "")") +
         Line(R"(LABEL - 171 51 117 14 "Maximum value" right)") +
         Control<kMaximumEdit>("EDIT", R"(296 51 63 14 "")") +
         Control<kMaximumSpin>("UPDOWN", R"(360 51 10 14 "")") +
         Line(R"(LABEL - 171 69 117 14 "Minimum value" right)") +
         Control<kMinimumEdit>("EDIT", R"(296 69 63 14 "")") +
         Control<kMinimumSpin>("UPDOWN", R"(360 69 10 14 "")") + "END\n";
}

constexpr char kBitmaps[] = R"(BITMAP RELIO 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666669999666666
  666669666966666
  666669666966666
  666669999666666
  666669696666666
  666669669666666
  666669666966666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP DIGITAL_INPUT 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666669999966666
  666666696666666
  666666696666666
  666666696666666
  666666696666666
  666666696666666
  666669999966666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP DIGITAL_OUTPUT 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666666999666666
  666669666966666
  666669666966666
  666669666966666
  666669666966666
  666669666966666
  666666999666666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP WATCHDOG 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666669666966666
  666669666966666
  666669666966666
  666669696966666
  666669696966666
  666669969966666
  666669666966666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP DUST_SENSOR 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666669999666666
  666669666966666
  666669666966666
  666669666966666
  666669666966666
  666669666966666
  666669999666666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP TEMPERATURE_SENSOR 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666669999966666
  666666696666666
  666666696666666
  666666696666666
  666666696666666
  666666696666666
  666666696666666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP HUMIDITY_SENSOR 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  666669666966666
  666669666966666
  666669666966666
  666669999966666
  666669666966666
  666669666966666
  666669666966666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP INTERNAL_VOLTAGE 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  669999969666966
  666696669666966
  666696669666966
  666696669666966
  666696669666966
  666696666969666
  669999966696666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
BITMAP EXTERNAL_VOLTAGE 15 15
  666666666666666
  666666666666666
  666666666666666
  666666666666666
  669999969666966
  669666669666966
  669666669666966
  669999669666966
  669666669666966
  669666666969666
  669999966696666
  666666666666666
  666666666666666
  666666666666666
  666666666666666
END
)";

constexpr char kVersion[] = R"(VERSION 0.0.0.0
  CompanyName "Company"
  ProductName "Product"
  FileVersion "1,0,0,0"
  ProductVersion "1,0,0,0"
  PrivateBuild "Release"
END
)";

}  // namespace

// The templates, each followed by a blank line, then the bitmaps, a blank line and the version record.
__attribute__((section(".vorn_rsrc"), used, retain)) static constexpr auto kVornPanelResources =
    Text("\n") + kBoardDialog + "\n" + kDigitalInputDialog + "\n" + kDigitalOutputDialog + "\n" +
    kWatchdogDialog + "\n" + SensorDialog("IDD_DUST_SENSOR_SETUP") + "\n" +
    SensorDialog("IDD_TEMPERATURE_SENSOR_SETUP") + "\n" + SensorDialog("IDD_HUMIDITY_SENSOR_SETUP") + "\n" +
    SensorDialog("IDD_INTERNAL_VOLTAGE_SETUP") + "\n" + SensorDialog("IDD_EXTERNAL_VOLTAGE_SETUP") + "\n" +
    kBitmaps + "\n" + kVersion;
