#pragma once
// Thread names and priorities. Windows priority values are kept as data; the calling thread's value is
// remembered per thread, and applied best effort as a nice value.
#include <cstdint>
#include <string>

namespace platform {

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Names the calling thread; the system keeps the first 15 bytes.
void SetCurrentThreadName(const std::string& name);
std::string GetCurrentThreadName();

// Whether `priority` is one of the values above.
bool IsValidThreadPriority(int priority);
// The nice value a Windows thread priority maps to.
int NiceForThreadPriority(int priority);
// Stores the calling thread's priority and applies it best effort; false for an invalid value.
bool SetCurrentThreadPriority(int priority);
// The calling thread's stored priority (THREAD_PRIORITY_NORMAL when never set).
int GetCurrentThreadPriority();
// Applies a priority to another thread of this process, by kernel thread id, best effort.
bool ApplyThreadPriority(unsigned int tid, int priority);

// Process priority classes as Windows values, read from the process's scheduling state.
constexpr unsigned int IDLE_PRIORITY_CLASS = 0x40;
constexpr unsigned int BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr unsigned int NORMAL_PRIORITY_CLASS = 0x20;
constexpr unsigned int ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
constexpr unsigned int HIGH_PRIORITY_CLASS = 0x80;
constexpr unsigned int REALTIME_PRIORITY_CLASS = 0x100;
unsigned int GetProcessPriorityClass();

}  // namespace platform
