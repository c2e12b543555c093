/*
 * Builds a Unix socket address in the abstract namespace, where the name follows a leading NUL in
 * sun_path.
 */
#include "abstract_address.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform::detail {

socklen_t AbstractSocketAddress(const std::string& name, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const std::size_t nameLength = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), nameLength);
  // The length covers the family field, the leading NUL and the copied name, with no terminating
  // NUL. Abstract names are delimited by this length.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nameLength);
}

}  // namespace platform::detail
