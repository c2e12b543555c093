#pragma once
// Interface identifiers as the host and the module exchange them: 128-bit values in the 16-byte layout
// of a Windows GUID (32-bit, two 16-bit fields, eight bytes), compared over all 16 bytes.
#include <cstdint>
#include <cstring>

namespace vorn {

struct VornGuid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(VornGuid) == 16, "an identifier is exactly 16 bytes");

inline bool operator==(const VornGuid& a, const VornGuid& b) {
  return std::memcmp(&a, &b, sizeof(VornGuid)) == 0;
}

// Result codes of QueryInterface.
inline constexpr std::int32_t VORN_S_OK = 0;
inline constexpr std::int32_t VORN_E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);

// {3522F026-2BEB-4B62-A379-3D2B17D2C600}
inline constexpr VornGuid IID_IQueryInterface = {
    0x3522F026, 0x2BEB, 0x4B62, {0xA3, 0x79, 0x3D, 0x2B, 0x17, 0xD2, 0xC6, 0x00}};
// {459EFC43-6155-40C6-B25C-0DAC92765CEE}
inline constexpr VornGuid IID_IVornObjectDLLExt = {
    0x459EFC43, 0x6155, 0x40C6, {0xB2, 0x5C, 0x0D, 0xAC, 0x92, 0x76, 0x5C, 0xEE}};
// {C45BC729-ED7D-433D-B2FB-34801F29E532}
inline constexpr VornGuid IID_IVornObjectDLLExtPlatform = {
    0xC45BC729, 0xED7D, 0x433D, {0xB2, 0xFB, 0x34, 0x80, 0x1F, 0x29, 0xE5, 0x32}};

}  // namespace vorn
