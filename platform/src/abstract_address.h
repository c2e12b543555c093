#pragma once
// Addresses in the abstract Unix socket namespace, which the debugger output's senders and viewer share.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace platform::detail {

// Fills `address` with `name` in the abstract namespace (sun_path starts with a NUL); a name longer than
// the address holds is cut. Returns the length to pass with the address.
socklen_t AbstractSocketAddress(const std::string& name, sockaddr_un& address);

}  // namespace platform::detail
