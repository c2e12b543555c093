#include "runtime/LogFilePath.h"

#include <platform/environment.h>
#include <platform/file_system.h>

#include "runtime/FileHelpers.h"
#include "runtime/GuidHelper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace QivLog {
namespace {

std::string JoinLogPath(const std::string& folder, const std::string& moduleName,
                        const std::string& extension) {
  return folder + "/" + moduleName + "." + extension;
}

// Whether a file can be created (and removed again) in `folder`.
bool IsWritableFolder(const std::string& folder) {
  const std::string probe = folder + "/" + qivmisc::GuidHelper::NewGuidString();
  return platform::CreateNewFile(probe, 0600) && platform::RemoveFile(probe);
}

}  // namespace

std::string ModuleNameOf(const std::string& executablePath) {
  const std::size_t separator = executablePath.find_last_of("/\\");
  std::string name = separator == std::string::npos ? executablePath : executablePath.substr(separator + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // A program's file name here rarely has an extension ("relio-host"): without a dot the whole name is the
  // module's, so its log and settings are still named after it (not ".log" with no name).
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FallbackLogFolder() {
  std::string base = platform::EnvironmentValue("XDG_STATE_HOME").value_or("");
  if (base.empty()) {
    const std::string home = platform::EnvironmentValue("HOME").value_or("");
    if (home.empty()) return {};
    base = home + "/.local/state";
  }
  return base + "/BrellicSoft/Vantorel";
}

std::string ChooseLogFilePath(const std::string& logDirectory, const std::string& folderSetting,
                              const std::string& executableFolder, const std::string& moduleName,
                              const std::string& extension) {
  std::string folder = folderSetting;
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (folder.empty() || MakeDirectoryPath(folder) == 0) folder = executableFolder;
  if (!logDirectory.empty()) return JoinLogPath(logDirectory, moduleName, extension);
  if (IsWritableFolder(folder)) return JoinLogPath(folder, moduleName, extension);
  const std::string fallback = FallbackLogFolder();
  if (fallback.empty() || MakeDirectoryPath(fallback) == 0) return {};
  return JoinLogPath(fallback, moduleName, extension);
}

}  // namespace QivLog
