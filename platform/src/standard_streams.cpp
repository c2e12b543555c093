/*
 * Tells whether a descriptor is a terminal; standard descriptor numbers match POSIX.
 */
#include "platform/standard_streams.h"

#include <unistd.h>

namespace platform {

static_assert(kStandardInput == STDIN_FILENO && kStandardOutput == STDOUT_FILENO);

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

}  // namespace platform
