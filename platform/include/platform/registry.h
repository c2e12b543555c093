#pragma once
// The registry: one text file per hive. HKEY_LOCAL_MACHINE lives in /etc/vantorel/hklm.reg, HKEY_CURRENT_USER
// in $XDG_CONFIG_HOME/vantorel/hkcu.reg (default ~/.config/vantorel); VANTOREL_REGISTRY_DIR puts both files
// in one folder. Key and value names compare case-insensitively and keep the case they were created with.
// Values keep their type (REG_SZ, REG_DWORD, others as bytes). A write rewrites the whole file under a lock
// file and renames it into place, so readers need no lock and never see half a file; a hive file that is a
// symbolic link is written through it, replacing the file it leads to. A hive file that cannot
// be read or parsed is reported on the debugger output, reads as empty and is never overwritten.
//
// Functions return Windows status values (ERROR_SUCCESS and the ERROR_ codes below).
#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace platform {

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001u;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002u;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004u;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008u;
constexpr std::uint32_t KEY_NOTIFY = 0x0010u;
constexpr std::uint32_t KEY_CREATE_LINK = 0x0020u;
constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100u;
constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200u;
constexpr std::uint32_t KEY_READ = 0x00020019u;
constexpr std::uint32_t KEY_WRITE = 0x00020006u;
constexpr std::uint32_t KEY_ALL_ACCESS = 0x000F003Fu;

constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key; an empty `subKey` is the hive's root key, which always exists and may hold values
// too. Write access (any of KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK) needs a hive file this
// process may write, on either hive; the view flags are accepted and ignored.
long RegOpenKeyExA(HKEY root, const char* subKey, std::uint32_t options, std::uint32_t access, HKEY* result);
// Opens a key, creating it (and so its parents) when missing. `disposition` may be null.
long RegCreateKeyExA(HKEY root, const char* subKey, std::uint32_t reserved, char* keyClass,
                     std::uint32_t options, std::uint32_t access, void* securityAttributes, HKEY* result,
                     std::uint32_t* disposition);
// Reads a value. With `data` null only its type and size are given; a buffer smaller than the value gives
// ERROR_MORE_DATA and the size needed. A REG_SZ value comes with its terminating NUL.
long RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t* reserved, std::uint32_t* type,
                      std::uint8_t* data, std::uint32_t* size);
long RegSetValueExA(HKEY key, const char* valueName, std::uint32_t reserved, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t size);
long RegCloseKey(HKEY key);

// The file that holds a hive (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER); empty for any other value.
std::string RegistryHivePath(HKEY root);

}  // namespace platform
