#pragma once
// Named kernel objects with the lifetime of their Windows counterparts: events (auto and manual reset,
// timed waits), named and unnamed mutexes, and file mappings. An object lives while any handle in any
// process holds it, also after a holder crashed; a process that ends normally gives up its handles as if it
// closed them. Names are mapped into POSIX shared memory below the prefix taken from VANTOREL_OBJECT_PREFIX,
// so that tests and demos stay apart.
//
// Handles are pointer-sized values; nullptr and INVALID_HANDLE_VALUE both mean "no handle". A failing call
// leaves errno, which GetLastError tells as a Windows number (last_error.h); ERROR_ALREADY_EXISTS tells a
// Create call that it opened an object that existed before.
#include <cstddef>
#include <cstdint>

#include "platform/last_error.h"
#include "platform/win_types.h"

namespace platform {

// Access values accepted (and ignored beyond "read" versus "write") by the open calls.
constexpr std::uint32_t SYNCHRONIZE = 0x00100000u;
constexpr std::uint32_t EVENT_MODIFY_STATE = 0x0002u;
constexpr std::uint32_t EVENT_ALL_ACCESS = 0x001F0003u;
constexpr std::uint32_t MUTEX_ALL_ACCESS = 0x001F0001u;
constexpr std::uint32_t FILE_MAP_WRITE = 0x0002u;
constexpr std::uint32_t FILE_MAP_READ = 0x0004u;
constexpr std::uint32_t FILE_MAP_ALL_ACCESS = 0x000F001Fu;
constexpr std::uint32_t PAGE_READWRITE = 0x04u;

// Events. CreateEventA opens a live object of that name unchanged and sets ERROR_ALREADY_EXISTS.
// A null or empty name creates a process-local event.
HANDLE CreateEventA(void* securityAttributes, bool manualReset, bool initialState, const char* name);
HANDLE OpenEventA(std::uint32_t access, bool inherit, const char* name);  // nullptr when absent
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
bool PeekEvent(HANDLE event);  // whether the event is signalled, without consuming it

// Mutexes: owned by a thread, recursive for that thread. A holder that died leaves the mutex
// abandoned: the next waiter gets WAIT_ABANDONED and owns it.
HANDLE CreateMutexA(void* securityAttributes, bool initialOwner, const char* name);
HANDLE OpenMutexA(std::uint32_t access, bool inherit, const char* name);
bool ReleaseMutex(HANDLE mutex);

// Waits on an event or a mutex: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED (also when the
// handle is closed by another thread during the wait).
std::uint32_t WaitForSingleObject(HANDLE object, std::uint32_t milliseconds);

// File mappings backed by memory. The size is (sizeHigh << 32 | sizeLow); the view is zero-filled when
// the mapping is created.
HANDLE CreateFileMappingA(HANDLE file, void* securityAttributes, std::uint32_t protect,
                          std::uint32_t sizeHigh, std::uint32_t sizeLow, const char* name);
HANDLE OpenFileMappingA(std::uint32_t access, bool inherit, const char* name);
// nullptr when `bytes` exceeds the mapping's size; 0 bytes maps the whole object.
void* MapViewOfFile(HANDLE mapping, std::uint32_t access, std::uint32_t offsetHigh, std::uint32_t offsetLow,
                    std::size_t bytes);
bool UnmapViewOfFile(const void* view);

// Whether a handle held elsewhere (this process or another) keeps the object alive.
bool IsHeldByOthers(HANDLE object);

bool CloseHandle(HANDLE object);

// Removes the named objects of this process's prefix that no running process holds any more, left by
// holders that were killed. The next process to open a named object of the prefix does the same; a process
// that ends the use of a prefix (a test, a demo) calls it to leave nothing behind.
void RemoveAbandonedObjects();

// Creating, opening, closing and checking named objects is serialised per object-name prefix by a lock of
// this layer's own; a call waits this long for it (5000 ms unless set) and then fails with ETIMEDOUT.
void SetNamedObjectLockWait(std::uint32_t milliseconds);

}  // namespace platform
