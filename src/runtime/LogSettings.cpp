#include "runtime/LogSettings.h"

#include "runtime/RegistryKey.h"

#include <platform/debug_output.h>

namespace QivLog {
namespace {

constexpr std::size_t kNumberTextBytes = 16;
constexpr std::size_t kTextBytes = 10240;
constexpr const char* kDefaultExtension = "log";

// K1's value (or the default) is written back to K1; a non-empty K2 text replaces it; then, unless the
// value is 0, anything below the minimum (negative values too) becomes the minimum.
int ReadDecimal(RegistryKey& shared, const RegistryKey& own, const std::string& name, int defaultValue,
                int minimum) {
  int value = shared.QueryInt(name, defaultValue);
  shared.WriteInt(name, value);
  const std::string override = own.QueryString(name, nullptr, kNumberTextBytes);
  if (!override.empty()) value = RegistryKey::DecimalValue(override);
  if (value != 0 && value < minimum) value = minimum;
  return value;
}

int ReadLevel(const std::string& registryRoot, RegistryKey& shared, const RegistryKey& own) {
  const RegistryKey root(registryRoot, false, platform::KEY_READ);
  int level = root.QueryInt("Debug", 0);
  const std::string sharedText = shared.QueryString("DebugLevel", nullptr, kNumberTextBytes);
  if (!sharedText.empty()) level = RegistryKey::DecimalValue(sharedText);
  shared.WriteInt("DebugLevel", level);
  const std::string ownText = own.QueryString("DebugLevel", nullptr, kNumberTextBytes);
  if (!ownText.empty()) level = RegistryKey::DecimalValue(ownText);
  return level;
}

// A value stored with another type than a 4-byte number counts as missing.
std::uint32_t ReadOptions(RegistryKey& shared, const RegistryKey& own) {
  std::uint32_t options = 1;
  if (!shared.QueryDword("DebugOptions", options)) options = 1;
  shared.WriteDword("DebugOptions", options);
  std::uint32_t override = 0;
  if (own.QueryDword("DebugOptions", override)) options = override;
  return options;
}

// The extension becomes part of a file name: one that could lead out of the log folder is refused.
std::string ReadExtension(RegistryKey& shared, const RegistryKey& own) {
  std::string extension = shared.QueryString("DebugExtension", kDefaultExtension, kTextBytes);
  shared.WriteString("DebugExtension", extension);
  const std::string override = own.QueryString("DebugExtension", nullptr, kTextBytes);
  if (!override.empty()) extension = override;
  if (extension.find_first_of("/\\") != std::string::npos || extension.find("..") != std::string::npos) {
    platform::OutputDebugStringA(("CDebug ignores the log file extension '" + extension + "'\n").c_str());
    extension = kDefaultExtension;
  }
  return extension;
}

}  // namespace

LogSettings LogSettings::Load(const std::string& registryRoot, const std::string& moduleName) {
  RegistryKey shared(registryRoot + "\\Debug", true);
  const RegistryKey own(registryRoot + "\\Debug\\" + moduleName, true);
  LogSettings settings;
  settings.debugTime = ReadDecimal(shared, own, "DebugTime", 48, 48);
  settings.debugSize = ReadDecimal(shared, own, "DebugSize", 100, 100);
  settings.debugZipDays = ReadDecimal(shared, own, "DebugZipDays", 2, 2);
  settings.debugOptions = ReadOptions(shared, own);
  settings.level = ReadLevel(registryRoot, shared, own);
  settings.extension = ReadExtension(shared, own);
  settings.queueMaxLines =
      static_cast<std::uint64_t>(ReadDecimal(shared, own, "DebugQueueMaxLines", 5000, 5000));
  settings.flushPeriodMs = ReadDecimal(shared, own, "DebugFlushPeriod", 500, 500);
  settings.filter = own.QueryString("Filter", nullptr, kTextBytes);
  settings.path = shared.QueryString("Path", nullptr, kTextBytes);
  return settings;
}

}  // namespace QivLog
