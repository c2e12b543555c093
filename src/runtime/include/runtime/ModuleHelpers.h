#pragma once
// Names and folders of the running executable and of the loaded module that holds this code, and the
// memory a process uses. Paths use "/".
#include <cstdint>
#include <string>

// The executable's folder, or "error in misc_GetModuleDir" when its path cannot be read and
// "error in misc_GetModuleDir1" when the path has no slash after its first character. Callers use the
// result as they would use a folder.
std::string misc_GetModuleDir();
// Resident memory of a process in bytes (low 32 bits); 0 for the current process; 0 on failure.
std::uint32_t ProcessMemoryInUse(std::uint32_t processId);

// The executable's full path and its file name (empty when it cannot be read).
std::string GetExeFilePath();
std::string GetExeFileName();
// Full path of the loaded file (executable or shared library) that holds this code; empty on failure.
std::string GetCodeModuleFileName();
std::string GetThisModuleFileName();
// GetCodeModuleFileName, or GetExeFileName when that is empty.
std::string GetOwnModuleName();
// The folders of the above (cut at the last separator).
std::string GetThisModuleFolder();
std::string GetExeFolder();
// GetExeFolder, read once for the process.
const char* GetExeFolderStatic();
