#include "free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace {

constexpr int kLowestPort = 10000;

// The first port the system hands out by itself (to outgoing connections and binds to port 0).
int FirstEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  return range >> first && first > kLowestPort + 1000 ? first : 32768;
}

bool CanBind(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return bound;
}

}  // namespace

int FreePort() {
  // Below the system's own range: between this probe and the caller's listen no outgoing connection of
  // another test can take the port as its local one, nor can a connect to it reach itself. The random start
  // keeps tests running side by side apart.
  const int first = FirstEphemeralPort();
  const int count = first - kLowestPort;
  std::random_device seed;
  std::uniform_int_distribution<int> pick(0, count - 1);
  const int start = pick(seed);
  for (int i = 0; i < count; ++i) {
    const int port = kLowestPort + (start + i) % count;
    if (CanBind(port)) return port;
  }
  return 0;
}
