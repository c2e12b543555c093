/*
 * Reads and writes values under one fixed registry root, which is opened for all access when the
 * object is built. Integers are read as text and parsed as decimal, and both writers store under
 * the same FullDump name.
 */
#include "runtime/CrashSettingsKey.h"

namespace {

constexpr const char* kRootKey = "SOFTWARE\\Qiv\\Vantorel";
constexpr std::size_t kLongTextLength = 10240;
constexpr const char* kFullDump = "FullDump";

}  // namespace

CrashSettingsKey::CrashSettingsKey() : key_(kRootKey, true, platform::KEY_ALL_ACCESS) {}

std::string CrashSettingsKey::QueryString(const std::string& name, const char* defaultValue,
                                          std::size_t maxLength) const {
  return key_.QueryString(name, defaultValue, maxLength);
}

int CrashSettingsKey::QueryInt(const std::string& name, int defaultValue) const {
  const std::string text = key_.QueryString(name, nullptr, kLongTextLength);
  // A missing or empty value yields defaultValue.
  return text.empty() ? defaultValue : RegistryKey::DecimalValue(text);
}

bool CrashSettingsKey::WriteFullDump(int value) {
  return key_.WriteInt(kFullDump, value);
}

bool CrashSettingsKey::WriteFullDumpText(const std::string& text) {
  return key_.WriteString(kFullDump, text);
}
