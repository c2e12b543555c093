#pragma once
// The root key of the system's settings as the crash dumper reads and writes it: full access, created when
// missing, in the hive RegistryKey chooses.
#include <cstddef>
#include <string>

#include "runtime/RegistryKey.h"

class CrashSettingsKey {
 public:
  CrashSettingsKey();

  bool IsOpen() const { return key_.IsOpen(); }
  // As RegistryKey::QueryString: the default replaces an empty or missing value.
  std::string QueryString(const std::string& name, const char* defaultValue = nullptr,
                          std::size_t maxLength = 10240) const;
  // As RegistryKey::QueryInt, but reading the text into 10240 bytes.
  int QueryInt(const std::string& name, int defaultValue = 0) const;
  bool WriteFullDump(int value);
  bool WriteFullDumpText(const std::string& text);

 private:
  RegistryKey key_;
};
