// Slaves in a process of their own, for the server tests that need peers which vanish together (SIGKILL) or
// stop reading (SIGSTOP).
//
//   tcp_peer slaves <n> <prefix>   connects n slaves "<prefix>.0" ... over TCP (transport id 1204, the port
//                                  from the registry) and prints "REGISTERED <n>" once all are connected. A
//                                  line "count" on its input prints "COUNT <objects received by all>". Closes
//                                  the slaves (unregistering) and ends when its input ends.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "messaging/Receiver.h"
#include "messaging/Slave.h"
#include "messaging/TransportSocket.h"

namespace {

class CountingOwner : public Receiver {
 public:
  void OnReceive(CNetObject*) override { received.fetch_add(1); }
  std::atomic<long> received{0};
};

int RunSlaves(int count, const std::string& prefix) {
  CountingOwner owner;
  std::vector<Slave*> slaves;
  for (int i = 0; i < count; ++i) {
    auto* slave = new Slave("[slave_id:" + prefix + "." + std::to_string(i) + "]", &owner, 0);
    slave->AddTransport(new TransportSocket(), "1204");
    if (slave->Connect("127.0.0.1", 10000) == 0) {
      std::fprintf(stderr, "tcp_peer: slave %d did not connect\n", i);
      return 1;
    }
    slaves.push_back(slave);
  }
  std::printf("REGISTERED %d\n", count);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "count") {
      std::printf("COUNT %ld\n", owner.received.load());
      std::fflush(stdout);
    }
  }
  for (Slave* slave : slaves) {
    slave->Close(1);
    slave->Release();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts("usage: tcp_peer slaves <n> <prefix>");
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "slaves") return RunSlaves(std::atoi(argv[2]), argv[3]);
  std::fputs("usage: tcp_peer slaves <n> <prefix>\n", stderr);
  return 2;
}
