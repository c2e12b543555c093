/*
 * Wraps one registry key, opened under HKEY_LOCAL_MACHINE first and HKEY_CURRENT_USER next, and
 * when asked created in the same order. The status of the last open or create is kept in status_.
 * Reads and writes first check that a key is open, and value names are cut to the length Windows
 * allows. Strings are read into a bounded buffer, integers are stored as decimal text, and DWORDs
 * are packed into little-endian bytes by hand. The key is closed on destruction and before any
 * reopen.
 */
#include "runtime/RegistryKey.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Windows keeps value names to 259 characters.
constexpr std::size_t kMaxValueName = 259;
// QueryInt reads the text into a buffer of this many bytes.
constexpr std::size_t kNumberTextLength = 16;

std::string ValueName(const std::string& name) {
  return name.substr(0, kMaxValueName);
}

}  // namespace

RegistryKey::RegistryKey(const std::string& path, bool create, std::uint32_t access)
    : path_(path), access_(access == 0 ? platform::KEY_ALL_ACCESS : access) {
  // Unless the 64-bit view is asked for, the 32-bit view is used.
  if ((access_ & platform::KEY_WOW64_64KEY) == 0) access_ |= platform::KEY_WOW64_32KEY;
  status_ = OpenIn(platform::HKEY_LOCAL_MACHINE);
  if (status_ != platform::ERROR_SUCCESS) status_ = OpenIn(platform::HKEY_CURRENT_USER);
  // Creation is tried only after both opens fail; it resets path_ to the same value and sets
  // status_ again.
  if (status_ != platform::ERROR_SUCCESS && create) Create(path_);
}

RegistryKey::~RegistryKey() {
  Close();
}

void RegistryKey::Close() {
  if (key_ != nullptr) platform::RegCloseKey(key_);
  key_ = nullptr;
}

long RegistryKey::OpenIn(platform::HKEY hive) {
  // Releases any handle already held, since the open writes a new one into key_.
  Close();
  return platform::RegOpenKeyExA(hive, path_.c_str(), 0, access_, &key_);
}

long RegistryKey::CreateIn(platform::HKEY hive) {
  Close();
  return platform::RegCreateKeyExA(hive, path_.c_str(), 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                                   access_ | platform::KEY_ALL_ACCESS, nullptr, &key_, nullptr);
}

bool RegistryKey::Create(const std::string& path) {
  path_ = path;
  status_ = CreateIn(platform::HKEY_LOCAL_MACHINE);
  if (status_ != platform::ERROR_SUCCESS) status_ = CreateIn(platform::HKEY_CURRENT_USER);
  return status_ == platform::ERROR_SUCCESS;
}

std::string RegistryKey::QueryString(const std::string& name, const char* defaultValue,
                                     std::size_t maxLength) const {
  std::string text;
  // A closed key or a maxLength of 0 reads nothing, which leaves the default to apply.
  if (IsOpen() && maxLength > 0) {
    try {
      std::vector<std::uint8_t> buffer(maxLength);
      // Clamped because the call takes a 32-bit size; on success it holds the number of bytes
      // returned.
      auto size = static_cast<std::uint32_t>(std::min<std::size_t>(maxLength, UINT32_MAX));
      if (platform::RegQueryValueExA(key_, ValueName(name).c_str(), nullptr, nullptr, buffer.data(), &size) ==
          platform::ERROR_SUCCESS) {
        // The text ends at its first NUL, or with the data when it has none.
        const auto* begin = reinterpret_cast<const char*>(buffer.data());
        text.assign(begin, strnlen(begin, size));
      }
    } catch (const std::bad_alloc&) {
      // A buffer that cannot be allocated counts as a missing value.
      text.clear();
    }
  }
  // An empty result, whether the value is missing or empty, becomes the default when one is given;
  // with a null default the empty text is returned.
  if (defaultValue != nullptr && text.empty()) return defaultValue;
  return text;
}

int RegistryKey::QueryInt(const std::string& name, int defaultValue) const {
  // Only an empty or missing value gives the default: "abc" parses to 0, and "12x" gives 12.
  const std::string text = QueryString(name, nullptr, kNumberTextLength);
  return text.empty() ? defaultValue : DecimalValue(text);
}

bool RegistryKey::WriteString(const std::string& name, const std::string& text) {
  if (!IsOpen()) return false;
  return platform::RegSetValueExA(key_, ValueName(name).c_str(), 0, platform::REG_SZ,
                                  reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                  static_cast<std::uint32_t>(text.size() + 1)) == platform::ERROR_SUCCESS;
}

bool RegistryKey::WriteInt(const std::string& name, int value) {
  // Large enough for any int with its sign, since "-2147483648" needs 12 bytes with its NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WriteString(name, text);
}

bool RegistryKey::QueryDword(const std::string& name, std::uint32_t& value) const {
  if (!IsOpen()) return false;
  std::uint32_t type = 0;
  std::uint8_t bytes[4] = {};
  std::uint32_t size = sizeof bytes;
  if (platform::RegQueryValueExA(key_, ValueName(name).c_str(), nullptr, &type, bytes, &size) !=
          platform::ERROR_SUCCESS ||
      type != platform::REG_DWORD || size != sizeof bytes) {
    return false;
  }
  // Bytes are little-endian, lowest first: {1,2,0,0} gives 513.
  value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

bool RegistryKey::WriteDword(const std::string& name, std::uint32_t value) {
  if (!IsOpen()) return false;
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 24)};
  return platform::RegSetValueExA(key_, ValueName(name).c_str(), 0, platform::REG_DWORD, bytes,
                                  sizeof bytes) == platform::ERROR_SUCCESS;
}

int RegistryKey::DecimalValue(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  long long value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    // Reading stops past INT_MAX + 1, so the long long never overflows. INT_MAX + 1 is still
    // allowed so that "-2147483648" gives INT_MIN; "99999999999" stops after ten digits and comes
    // out as INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturated: further digits change nothing
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
