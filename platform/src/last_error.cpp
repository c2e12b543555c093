#include <cerrno>

#include <platform/kernel_objects.h>

namespace platform {

int GetLastError() {
  return errno;
}

void SetLastError(int code) {
  errno = code;
}

}  // namespace platform
