/*
 * Finds the paths, file names and folders of the executable and of the code module running this
 * code, all through the platform layer. The module is found from the address of a function local
 * to this file. When that lookup yields nothing, GetOwnModuleName falls back to the executable's
 * name. Folders come from cutting a path at its last '\\', '/' or ':'.
 */
#include "runtime/ModuleHelpers.h"

#include <platform/process_info.h>

#include "runtime/PathHelpers.h"

namespace {

std::string FolderOf(std::string path) {
  CutAtLastSeparator(path);
  return path;
}

// Has internal linkage, so its address lies in the module that holds this copy of the code even when
// another module exports functions of the same names.
void CodeAnchor() {}

}  // namespace

std::string misc_GetModuleDir() {
  const std::string path = platform::GetExecutablePath();
  if (path.empty()) return "error in misc_GetModuleDir";
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash < 1) return "error in misc_GetModuleDir1";
  return path.substr(0, slash);
}

std::uint32_t ProcessMemoryInUse(std::uint32_t processId) {
  return static_cast<std::uint32_t>(platform::GetProcessResidentBytes(processId));
}

std::string GetExeFilePath() {
  return platform::GetExecutablePath();
}

std::string GetExeFileName() {
  const std::string path = GetExeFilePath();
  // Only '/' counts here: a path with no forward slash, such as "C:\\app\\run.exe", gives an empty
  // name, and so does "/run.exe".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash < 1) return std::string();
  return path.substr(slash + 1);
}

std::string GetCodeModuleFileName() {
  return platform::GetModulePathOf(reinterpret_cast<const void*>(&CodeAnchor));
}

std::string GetThisModuleFileName() {
  return GetCodeModuleFileName();
}

std::string GetOwnModuleName() {
  const std::string module = GetCodeModuleFileName();
  return module.empty() ? GetExeFileName() : module;
}

std::string GetThisModuleFolder() {
  return FolderOf(GetThisModuleFileName());
}

std::string GetExeFolder() {
  return FolderOf(GetExeFilePath());
}

const char* GetExeFolderStatic() {
  // Worked out on the first call only, and the returned pointer stays valid until the process
  // ends.
  static const std::string folder = GetExeFolder();
  return folder.c_str();
}
