#include "runtime/ModuleHelpers.h"

#include <unistd.h>

#include <fstream>

#include <platform/process_info.h>

#include "runtime/PathHelpers.h"

namespace {

std::string FolderOf(std::string path) {
  CutAtLastSeparator(path);
  return path;
}

std::uint64_t ResidentBytesOf(std::uint32_t processId) {
  std::ifstream statm("/proc/" + std::to_string(processId) + "/statm");
  std::uint64_t sizePages = 0;
  std::uint64_t residentPages = 0;
  if (!(statm >> sizePages >> residentPages)) return 0;
  return residentPages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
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
  const std::uint64_t bytes =
      processId == 0 ? platform::GetProcessResidentBytes() : ResidentBytesOf(processId);
  return static_cast<std::uint32_t>(bytes);
}

std::string GetExeFilePath() { return platform::GetExecutablePath(); }

std::string GetExeFileName() {
  const std::string path = GetExeFilePath();
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash < 1) return std::string();
  return path.substr(slash + 1);
}

std::string GetCodeModuleFileName() {
  return platform::GetModulePathOf(reinterpret_cast<const void*>(&CodeAnchor));
}

std::string GetThisModuleFileName() { return GetCodeModuleFileName(); }

std::string GetOwnModuleName() {
  const std::string module = GetCodeModuleFileName();
  return module.empty() ? GetExeFileName() : module;
}

std::string GetThisModuleFolder() { return FolderOf(GetThisModuleFileName()); }

std::string GetExeFolder() { return FolderOf(GetExeFilePath()); }

const char* GetExeFolderStatic() {
  static const std::string folder = GetExeFolder();
  return folder.c_str();
}
