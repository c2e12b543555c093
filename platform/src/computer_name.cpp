/*
 * Returns the computer name from an environment variable when it is set, otherwise the host name.
 * It fails with ENAMETOOLONG when the name is longer than room.
 */
#include <platform/computer_name.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

bool GetComputerNameA(std::string& name, std::size_t room) {
  name.clear();
  // The zeroed buffer and its spare bytes keep the text NUL-terminated even when strncpy or
  // gethostname fill their whole length.
  char buffer[HOST_NAME_MAX + 2] = {};
  if (const char* configured = std::getenv("VANTOREL_COMPUTER_NAME")) {
    std::strncpy(buffer, configured, sizeof buffer - 1);
  } else if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    return false;
  }
  const std::size_t length = std::strlen(buffer);
  if (length > room) {
    errno = ENAMETOOLONG;
    return false;
  }
  name.assign(buffer, length);
  return true;
}

}  // namespace platform
