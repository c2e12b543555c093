#pragma once
// What a simulated board shows in the device list: ids, release and strings. The model table holds the rows
// the boards are built after; any other combination can be given for tests of foreign or odd devices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hidsim {

constexpr std::uint16_t kVendorId = 0xA0A0;

struct BoardDescription {
  std::uint16_t vendor_id = kVendorId;
  std::uint16_t product_id = 0;
  std::uint16_t release = 0;
  // A missing string is listed as a null pointer.
  std::optional<std::wstring> manufacturer = L"TMSL";
  std::optional<std::wstring> product;
  std::optional<std::wstring> serial;
  // Entries of the board in the device list (a board with several interfaces is listed once per interface).
  int interfaces = 1;
};

// The model table: five rows, all with vendor 0xA0A0 and manufacturer "TMSL".
//   row 0: product 0 "RELIO-FW-A2-1.1.0" release 0x0000    row 1: product 0 "RELIO-A2" release 0x0111
//   row 2: product 1 "RELIO-FW-B3-1.0.0" release 0x0000    row 3: product 1 "RELIO-B3" release 0x0101
//   row 4: product 2 "RELIO-A1"          release 0x0100
constexpr int kModelRows = 5;
// The description of row `row` (0-4) with the given serial; throws std::out_of_range for another row.
BoardDescription ModelRow(int row, std::optional<std::wstring> serial);
// The row whose product text (e.g. "RELIO-A2") or number ("1") is `name`; nullopt when there is none.
std::optional<int> FindModelRow(const std::string& name);

// Whether a board of this product id and release takes the long watchdog command (reboot time-out, boot
// time-out, repeats) rather than the short one (reboot time-out only).
bool UsesLongWatchdogForm(std::uint16_t product_id, std::uint16_t release);

// Narrow and wide text as the device list carries it: one unit per byte, bytes taken as unsigned.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace hidsim
