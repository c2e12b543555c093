#pragma once
// Process, thread and module facts: executable and module paths, ids, processor, memory.
#include <cstdint>
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe); VANTOREL_EXE_PATH overrides it for tests.
std::string GetExecutablePath();
// Full path of the running executable as the system knows it (/proc/self/exe), never overridden: for
// decisions that must not be moved by the environment, such as which folder programs may be started from.
std::string GetRunningExecutablePath();
// Full path of the loaded file (executable or shared library) that contains `address`.
std::string GetModulePathOf(const void* address);

std::uint32_t GetCurrentProcessId();
std::uint32_t GetCurrentThreadId();         // the kernel thread id
std::uint32_t GetCurrentProcessorNumber();  // 0 when unknown
// Resident memory of the process `processId` (0: this process); 0 when unknown.
std::uint64_t GetProcessResidentBytes(std::uint32_t processId = 0);

}  // namespace platform
