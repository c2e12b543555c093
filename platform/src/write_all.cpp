/*
 * Writes a whole buffer to a descriptor, going on after EINTR and short writes until every byte is
 * taken or a write fails.
 */
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

namespace platform::detail {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing sets EIO, so a false return always comes with errno set.
      if (written == 0) errno = EIO;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace platform::detail
