#pragma once
// A short-lived holder of one registry key below the hive that the process may use with the access it asks
// for: HKEY_LOCAL_MACHINE when it may open the key there, else HKEY_CURRENT_USER. Values are texts; numbers
// are written as decimal text. Holders are not shared between threads.
#include <cstddef>
#include <cstdint>
#include <string>

#include <platform/registry.h>

class RegistryKey {
 public:
  // Opens `path`; `access` 0 means full access. With `create` a key found under neither hive is created.
  explicit RegistryKey(const std::string& path, bool create = false, std::uint32_t access = 0);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool IsOpen() const { return status_ == platform::ERROR_SUCCESS; }
  // The Windows status of the last open or create (0 when the key is open).
  long Status() const { return status_; }

  // Creates (or opens) `path` under HKEY_LOCAL_MACHINE, else under HKEY_CURRENT_USER.
  bool Create(const std::string& path);

  // The value's text up to its first NUL, read into `maxLength` bytes. A missing value, a value that does not
  // fit and an empty one give `defaultValue` when it is given, else "".
  std::string QueryString(const std::string& name, const char* defaultValue = nullptr,
                          std::size_t maxLength = 10240) const;
  // The value's decimal number (leading blanks and a sign allowed, reading stops at the first non-digit, no
  // digits give 0, out of range saturates); a missing or empty text gives `defaultValue`.
  int QueryInt(const std::string& name, int defaultValue = 0) const;
  bool WriteString(const std::string& name, const std::string& text);
  bool WriteInt(const std::string& name, int value);

  // A 4-byte REG_DWORD value; false when it is missing or of another type.
  bool QueryDword(const std::string& name, std::uint32_t& value) const;
  bool WriteDword(const std::string& name, std::uint32_t value);

  // The number at the start of `text` as described for QueryInt, saturated to the int range.
  static int DecimalValue(const std::string& text);

 private:
  void Close();
  long OpenIn(platform::HKEY hive);
  long CreateIn(platform::HKEY hive);

  long status_ = platform::ERROR_FILE_NOT_FOUND;
  platform::HKEY key_ = nullptr;
  std::string path_;
  std::uint32_t access_ = 0;
};
