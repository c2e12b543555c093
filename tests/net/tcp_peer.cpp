// Slaves in a process of their own, for the server tests that need peers which vanish together (SIGKILL) or
// stop reading (SIGSTOP).
//
//   tcp_peer slaves <n> <prefix>   connects n slaves "<prefix>.0" ... over TCP (transport id 1204, the port
//                                  from the registry) and prints "REGISTERED <n>" once all are connected. A
//                                  line "count" on its input prints "COUNT <objects received by all>". Closes
//                                  the slaves (unregistering) and ends when its input ends.
//   tcp_peer release <id> <n>      connects the slave <id> over TCP, sends n events "TICK" (parameter "seq"
//                                  0 ... n-1), releases the transport's reader asynchronously and ends at
//                                  once (exit code 0 when the Slave then counts as disconnected, else 1).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "messaging/Event.h"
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
    slave->AddTransport(NewTransport<TransportSocket>(), "1204");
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

// The slave of "release", left as it is at the exit (still reachable from here).
Slave* g_releasing = nullptr;

int ReleaseAndExit(const std::string& id, int count) {
  auto* slave = g_releasing = new Slave("[slave_id:" + id + "]", nullptr, 0);
  const TransportPtr transport = NewTransport<TransportSocket>();
  slave->AddTransport(transport, "1204");
  if (slave->Connect("127.0.0.1", 10000) == 0) {
    std::fprintf(stderr, "tcp_peer: slave %s did not connect\n", id.c_str());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    Event tick("TICK", id, "TICK");
    tick.SetParam("seq", std::to_string(i));
    if (slave->Send(&tick) == 0) {
      std::fprintf(stderr, "tcp_peer: send %d failed\n", i);
      return 1;
    }
  }
  static_cast<TransportSocket*>(transport.get())->ReleaseReaderAsync();
  // Ends right after the call: the Slave is neither closed nor released.
  return slave->IsConnected() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts("usage: tcp_peer slaves <n> <prefix> | tcp_peer release <id> <n>");
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "slaves") return RunSlaves(std::atoi(argv[2]), argv[3]);
  if (argc == 4 && std::string(argv[1]) == "release") return ReleaseAndExit(argv[2], std::atoi(argv[3]));
  std::fputs("usage: tcp_peer slaves <n> <prefix> | tcp_peer release <id> <n>\n", stderr);
  return 2;
}
