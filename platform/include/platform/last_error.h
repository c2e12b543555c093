#pragma once
// The calling thread's last error as the Windows-shaped calls report it, in one space of numbers: the
// Windows error numbers. Failing calls of this layer (and the system's own calls) leave an errno value;
// GetLastError tells it as the Windows number of the same meaning (ENOENT as ERROR_FILE_NOT_FOUND, EEXIST
// as ERROR_ALREADY_EXISTS, ESRCH and EBADF as ERROR_INVALID_HANDLE, ...). A system error with no such
// number is told as itself with kSystemErrorBit set (the bit Windows leaves to applications), so that no
// number of one space is read as a number of the other. The mapping lives here and nowhere else.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace platform {

constexpr long ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr long ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr long ERROR_PATH_NOT_FOUND = 3;
constexpr long ERROR_NOT_SUPPORTED = 50;
constexpr long ERROR_BROKEN_PIPE = 109;
constexpr long ERROR_DISK_FULL = 112;
constexpr long ERROR_BUSY = 170;
constexpr long ERROR_FILENAME_EXCED_RANGE = 206;
constexpr long ERROR_NOT_OWNER = 288;
constexpr long ERROR_IO_DEVICE = 1117;
constexpr long ERROR_TIMEOUT = 1460;
constexpr long ERROR_CANT_RESOLVE_FILENAME = 1921;

// Set on a system error (errno value) that has no Windows number.
constexpr std::uint32_t kSystemErrorBit = 0x20000000u;

// The calling thread's last error, a Windows number.
int GetLastError();
// Makes `code` (a Windows number, or a system error with kSystemErrorBit) the calling thread's last error;
// errno then holds the system error of the same meaning.
void SetLastError(int code);

// The Windows number of the system error `error` (an errno value); 0 for 0.
std::uint32_t LastErrorOfSystemError(int error);

// The message text of a number GetLastError gives: the system's text for the error of the same meaning;
// empty for a number that stands for no error the system knows (0 included).
std::string LastErrorText(std::uint32_t code);

}  // namespace platform
