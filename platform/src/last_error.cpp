#include <platform/last_error.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct Pair {
  int system;
  long windows;
};

// System errors and the Windows numbers they are told as. Where several system errors share a number, the
// first one listed is the one SetLastError leaves in errno for it.
constexpr Pair kPairs[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ESRCH, ERROR_INVALID_HANDLE},  // a thread or process that is no longer there
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ERANGE, ERROR_MORE_DATA},
    {EPERM, ERROR_NOT_OWNER},  // this layer's releases of a lock the caller does not own
    {EIO, ERROR_IO_DEVICE},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

// errno's value while the last error is a Windows number with no system error of its meaning (set through
// SetLastError); the number itself is kept beside it. The system never sets a negative errno.
constexpr int kWindowsNumberKept = -1;
thread_local int t_keptNumber = 0;

bool SystemErrorOf(std::uint32_t code, int& error) {
  if ((code & kSystemErrorBit) != 0) {
    error = static_cast<int>(code & ~kSystemErrorBit);
    return error > 0 && LastErrorOfSystemError(error) == code;
  }
  for (const Pair& pair : kPairs) {
    if (static_cast<std::uint32_t>(pair.windows) == code) {
      error = pair.system;
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint32_t LastErrorOfSystemError(int error) {
  if (error == 0) return 0;
  for (const Pair& pair : kPairs) {
    if (pair.system == error) return static_cast<std::uint32_t>(pair.windows);
  }
  return kSystemErrorBit | static_cast<std::uint32_t>(error);
}

int GetLastError() {
  const int error = errno;
  if (error == kWindowsNumberKept) return t_keptNumber;
  if (error < 0) return error;  // not the system's: told unchanged
  return static_cast<int>(LastErrorOfSystemError(error));
}

void SetLastError(int code) {
  int error = 0;
  if (code == 0) {
    errno = 0;
  } else if (SystemErrorOf(static_cast<std::uint32_t>(code), error)) {
    errno = error;
  } else {
    t_keptNumber = code;
    errno = kWindowsNumberKept;
  }
}

std::string LastErrorText(std::uint32_t code) {
  int error = 0;
  if (code == 0 || !SystemErrorOf(code, error)) return {};
  // strerror_r invents "Unknown error N" for numbers it has no text for; the system has no message then.
  if (strerrorname_np(error) == nullptr) return {};
  char buffer[256];
  const int saved = errno;
  const char* text = strerror_r(error, buffer, sizeof buffer);
  errno = saved;
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace platform
