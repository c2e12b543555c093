/*
 * Turns model-table rows into board descriptions, finds a row by its index or product string,
 * tells which product releases use the long watchdog command form, and converts between narrow and
 * wide text one character per byte.
 */
#include "hidsim/board_description.h"

#include <array>
#include <stdexcept>

namespace hidsim {
namespace {

struct ModelRowData {
  std::uint16_t product_id;
  const wchar_t* product;
  std::uint16_t release;
};

constexpr std::array<ModelRowData, kModelRows> kModelTable = {{
    {0, L"RELIO-FW-A2-1.1.0", 0x0000},
    {0, L"RELIO-A2", 0x0111},
    {1, L"RELIO-FW-B3-1.0.0", 0x0000},
    {1, L"RELIO-B3", 0x0101},
    {2, L"RELIO-A1", 0x0100},
}};

}  // namespace

BoardDescription ModelRow(int row, std::optional<std::wstring> serial) {
  // Any row outside 0 to kModelRows-1 throws std::out_of_range rather than reading past the table.
  if (row < 0 || row >= kModelRows) {
    throw std::out_of_range("no model-table row " + std::to_string(row));
  }
  const ModelRowData& data = kModelTable[static_cast<std::size_t>(row)];
  BoardDescription description;
  description.product_id = data.product_id;
  description.release = data.release;
  description.product = data.product;
  description.serial = std::move(serial);
  return description;
}

std::optional<int> FindModelRow(const std::string& name) {
  for (int row = 0; row < kModelRows; ++row) {
    // A name matches either a row's decimal index, as "2", or its exact product string; the first
    // matching row wins.
    if (name == std::to_string(row) || Widen(name) == kModelTable[static_cast<std::size_t>(row)].product) {
      return row;
    }
  }
  return std::nullopt;
}

// Releases at or above the threshold for their product id use the long form; unknown product ids
// never do.
bool UsesLongWatchdogForm(std::uint16_t product_id, std::uint16_t release) {
  switch (product_id) {
    case 0:
      return release >= 0x0111;
    case 1:
      return release >= 0x0101;
    case 2:
      return release >= 0x0100;
    default:
      return false;
  }
}

// Each byte becomes the code point of the same value, as Latin-1 maps it.
std::wstring Widen(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) {
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  }
  return wide;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  // Only the low 8 bits are kept, so characters above 0xFF do not come back unchanged through
  // Widen.
  for (wchar_t c : text) {
    narrow.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
  }
  return narrow;
}

}  // namespace hidsim
