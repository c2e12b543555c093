// The processes of the channels' load test, driven through standard input and output.
//
//   load_peer core <transport id> <hand-over ms>
//     Serves TCP (the port the registry gives the transport id) and shared memory (on the transport id) with
//     one receiver. Answers every "L" event of a slave with an "E" event carrying the same "seq", on the
//     channel the slave registered on, and counts the "L" events per slave and checks their order. Prints
//     "READY <port>", then "GONE <slave id> <L events> <1 when in order>" for every "DISCONNECTED" of a
//     slave. STATS -> "STATS <threads> <resident kB> <registered slaves>" (free heap handed back first). QUIT
//     ends it.
//   load_peer slaves tcp|shm <name stem> <count> <objects> [stall]
//     Runs <count> slaves named "<stem>.<i>", each on a thread of its own: connects, sends <objects> "L"
//     events while it takes the "E" answers, waits for all of them, prints
//     "SLAVE <name> <sends that succeeded> <answers> <1 when in order>" and unregisters; then "FINISHED".
//     With "stall" each slave's handler blocks at the first answer (a slave that never reads) while the slave
//     keeps sending until a send fails; it prints "STALLED <name>" and waits to be killed.
//   load_peer hostile <port> garbage|half|bomb|idle|midobject
//     One TCP connection that misbehaves as named: random bytes; half a registration; a compressed body that
//     inflates to 16 MiB; connected and silent for two seconds; a registration, then half an object. Ends
//     with "HOSTILE <kind>" once its connection is closed.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/process_info.h>

#include "messaging/Compression.h"
#include "messaging/Event.h"
#include "messaging/MMFChannel.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/ServerTransportSocket.h"
#include "messaging/Slave.h"
#include "messaging/TransportMMF.h"
#include "messaging/TransportSocket.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kId = "1204";

std::mutex g_output;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_output);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int Threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------------------
// The core

class LoadCore : public Receiver {
 public:
  LoadCore(ServerTransportSocket& tcp, ServerTransportMMF& shm) : tcp_(tcp), shm_(shm) {}

  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr) return;
    if (msg->GetObjType() == "SLAVE") {
      const std::string& id = msg->GetObjId();
      std::lock_guard<std::mutex> guard(lock_);
      if (msg->GetAction() == "CONNECTED") {
        slaves_[id] = State{GetParam(*msg, "TRANSPORT_TYPE") == "MMF"};
      } else if (msg->GetAction() == "DISCONNECTED") {
        auto found = slaves_.find(id);
        if (found == slaves_.end()) return;
        Print("GONE " + id + " " + std::to_string(found->second.count) + " " +
              (found->second.inOrder ? "1" : "0"));
        slaves_.erase(found);
      }
      return;
    }
    if (msg->GetObjType() != "L") return;
    const std::string slave = GetParam(*msg, "slave_id");
    const std::string seq = GetParam(*msg, "seq");
    bool sharedMemory = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto found = slaves_.find(slave);
      if (found == slaves_.end()) return;
      if (seq != std::to_string(found->second.count)) found->second.inOrder = false;
      ++found->second.count;
      sharedMemory = found->second.sharedMemory;
    }
    Event answer("E", seq, "ECHO");
    answer.SetParam("seq", seq);
    if (sharedMemory) {
      shm_.Send(&answer, kId, slave);
    } else {
      tcp_.Send(&answer, kId, slave);
    }
  }

  std::size_t Registered() {
    std::lock_guard<std::mutex> guard(lock_);
    return slaves_.size();
  }

 private:
  struct State {
    bool sharedMemory = false;
    long count = 0;
    bool inOrder = true;
  };
  ServerTransportSocket& tcp_;
  ServerTransportMMF& shm_;
  std::mutex lock_;
  std::map<std::string, State> slaves_;
};

int RunCore(std::uint32_t handOver) {
  // Fixed allocator thresholds: by default a large block freed (a compressed body of 16 MiB) raises them, and
  // the freed memory of the load then stays in the heap however little is in use, which would hide whether
  // the core holds on to anything.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mmf::Timeouts timeouts;
  timeouts.token = timeouts.ack = handOver;
  // The transports go before their receiver: their connections' threads may still be calling it.
  auto tcp = std::make_unique<ServerTransportSocket>();
  auto shm = std::make_unique<ServerTransportMMF>(mmf::kViewSize, mmf::kViewSize, timeouts);
  LoadCore core(*tcp, *shm);
  tcp->SetReceiver(&core);
  shm->SetReceiver(&core);
  tcp->Listen(kId);
  shm->Listen(kId);
  Print("READY " + std::to_string(tcp->GetEndpointPort(kId)));
  for (std::string line; std::getline(std::cin, line) && line != "QUIT";) {
    if (line == "STATS") {
      ::malloc_trim(0);
      Print("STATS " + std::to_string(Threads()) + " " +
            std::to_string(platform::GetProcessResidentBytes() / 1024) + " " +
            std::to_string(core.Registered()));
    }
  }
  tcp.reset();
  shm.reset();
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Slaves

class Answers : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr || msg->GetObjType() != "E") return;
    if (stall) {
      stalled.store(true);
      std::unique_lock<std::mutex> lock(mutex_);
      never_.wait(lock, [] { return false; });
    }
    if (GetParam(*msg, "seq") != std::to_string(count.load())) inOrder.store(false);
    count.fetch_add(1);
  }

  bool stall = false;
  std::atomic<bool> stalled{false};
  std::atomic<long> count{0};
  std::atomic<bool> inOrder{true};

 private:
  std::mutex mutex_;
  std::condition_variable never_;
};

void RunOneSlave(bool tcp, const std::string& name, long objects, bool stall) {
  auto* answers = new Answers;
  answers->stall = stall;
  auto* slave = new Slave("[slave_id:" + name + "]", answers, 0);
  if (tcp) {
    slave->AddTransport(NewTransport<TransportSocket>(), kId);
  } else {
    slave->AddTransport(NewTransport<TransportMMF>(), kId);
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (slave->Connect("127.0.0.1", 10000) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  long sent = 0;
  if (stall) {
    for (long seq = 0;; ++seq) {
      Event load("L", name, "TICK");
      load.SetParam("seq", seq);
      if (slave->Send(&load) == 0) break;
      if (answers->stalled.load() && seq % 100 == 0) Print("STALLED " + name);
    }
    Print("STALLED " + name);
    while (true) std::this_thread::sleep_for(1s);
  }
  for (long seq = 0; seq < objects; ++seq) {
    Event load("L", name, "TICK");
    load.SetParam("seq", seq);
    if (slave->Send(&load) == 0) break;  // the rest would go nowhere either
    ++sent;
  }
  const auto answered = std::chrono::steady_clock::now() + 30s;
  while (answers->count.load() < objects && std::chrono::steady_clock::now() < answered) {
    std::this_thread::sleep_for(5ms);
  }
  Print("SLAVE " + name + " " + std::to_string(sent) + " " + std::to_string(answers->count.load()) + " " +
        (answers->inOrder.load() ? "1" : "0"));
  slave->Close(1);
  slave->Release();
  answers->Release();
}

int RunSlaves(bool tcp, const std::string& stem, int count, long objects, bool stall) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back(RunOneSlave, tcp, stem + "." + std::to_string(i), objects, stall);
  }
  for (auto& thread : threads) thread.join();
  Print("FINISHED");
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Hostile TCP connections

using Bytes = std::vector<std::uint8_t>;

Bytes StreamForm(CNetObject* object) {
  Bytes bytes;
  std::string error;
  mmf::Serialize(object, 1u << 20, bytes, error);
  return bytes;
}

Bytes Registration(const std::string& name) {
  Event registration("SLAVE", name, "CONNECTED");
  registration.SetParam("version", "1,0,0,0");
  registration.SetParam("slave_id", name);
  return StreamForm(&registration);
}

// An "Event" whose body is "zip_msg", a length and a compressed text of 16 MiB.
Bytes Bomb() {
  Event plain("A", "1", "ON");
  Bytes bytes = StreamForm(&plain);
  bytes.resize(11);  // FF FF, schema, class name length, "Event"
  const std::string marker = "\x07zip_msg";
  bytes.insert(bytes.end(), marker.begin(), marker.end());
  std::string text = "A|1|ON|";
  while (text.size() < (16u << 20)) text += "k<1>,";
  Bytes packed;
  CompressBytes(text.data(), text.size(), packed);
  const auto length = static_cast<std::uint32_t>(packed.size());
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(length >> shift));
  bytes.insert(bytes.end(), packed.begin(), packed.end());
  return bytes;
}

bool SendAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the server closes the connection, at most `limit`.
void AwaitClose(int fd, std::chrono::milliseconds limit) {
  timeval timeout{0, 100000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

int RunHostile(int port, const std::string& kind) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Print("HOSTILE " + kind + " unconnected");
    return 1;
  }
  const std::string name = "H." + kind + "." + std::to_string(::getpid());
  if (kind == "garbage") {
    Bytes garbage(4096);
    std::uint32_t state = static_cast<std::uint32_t>(::getpid());
    for (auto& byte : garbage) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(state >> 16);
    }
    SendAll(fd, garbage);
  } else if (kind == "half") {
    Bytes half = Registration(name);
    half.resize(half.size() / 2);
    SendAll(fd, half);
  } else if (kind == "bomb") {
    SendAll(fd, Registration(name));
    SendAll(fd, Bomb());
    AwaitClose(fd, 10s);
  } else if (kind == "idle") {
    std::this_thread::sleep_for(2s);
  } else if (kind == "midobject") {
    SendAll(fd, Registration(name));
    Event load("L", name, "TICK");
    load.SetParam("seq", 0);
    Bytes half = StreamForm(&load);
    half.resize(half.size() / 2);
    SendAll(fd, half);
  }
  ::close(fd);
  Print("HOSTILE " + kind);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the test that started it, also when the test is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "core") {
    return RunCore(static_cast<std::uint32_t>(std::atol(args[2].c_str())));
  }
  if ((args.size() == 5 || args.size() == 6) && args[0] == "slaves") {
    return RunSlaves(args[1] == "tcp", args[2], std::atoi(args[3].c_str()), std::atol(args[4].c_str()),
                     args.size() == 6 && args[5] == "stall");
  }
  if (args.size() == 3 && args[0] == "hostile") return RunHostile(std::atoi(args[1].c_str()), args[2]);
  std::fputs(
      "usage: load_peer core <id> <ms> | slaves tcp|shm <stem> <count> <objects> [stall] |"
      " hostile <port> <kind>\n",
      stderr);
  return 2;
}
