#include <platform/computer_name.h>

#include <unistd.h>

#include <climits>

namespace platform {

std::string GetComputerName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  return name.substr(0, name.find('.'));
}

}  // namespace platform
