// One core process serving 100 slaves over TCP and 40 over shared memory, each exchanging 1,000 objects both
// ways, while hostile connections come and go on both channels: every well-behaved slave gets all its
// answers once and in order and the core all its objects, and the core's threads and memory come back to
// their level before the load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "reserved_port.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using relio::test::WaitUntil;

const std::string kLoadPeer = RELIO_LOAD_PEER_PATH;
const std::string kMmfPeer = RELIO_MMF_PEER_PATH;
constexpr const char* kId = "1204";

constexpr int kTcpSlaves = 100;
constexpr int kSharedMemorySlaves = 40;
constexpr int kSlavesPerProcess = 5;
constexpr int kObjects = 1000;

// A sanitizer's allocator keeps freed memory on purpose (the address checker's quarantine, the thread
// checker's own heap), so the core's resident size says nothing of what it holds there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif

struct CoreStats {
  int threads = 0;
  long residentKb = 0;
  int registered = 0;
};

CoreStats Stats(PeerProcess& core) {
  core.Write("STATS");
  std::istringstream line(core.WaitFor("STATS "));
  std::string word;
  CoreStats stats;
  line >> word >> stats.threads >> stats.residentKb >> stats.registered;
  return stats;
}

// Hostile connections on both channels, a few at a time, coming and going until told to stop; counts those
// made.
class Hostiles {
 public:
  explicit Hostiles(int port) : port_(port) {
    for (int worker = 0; worker < kWorkers; ++worker) workers_.emplace_back([this, worker] { Run(worker); });
  }
  ~Hostiles() {
    stop_ = true;
    for (auto& worker : workers_) worker.join();
  }
  int Made() const { return made_.load(); }

 private:
  static constexpr int kWorkers = 3;

  void Run(int worker) {
    const char* tcpKinds[] = {"garbage", "half", "bomb", "idle", "midobject"};
    for (int round = worker; !stop_.load(); round += kWorkers) {
      PeerProcess tcp({kLoadPeer, "hostile", std::to_string(port_), tcpKinds[round % 5]});
      SharedMemoryHostile(round);
      tcp.WaitFor("HOSTILE", 30s);
      made_ += 2;
    }
  }

  // Garbage, a registration, half an object in the mailbox; a slave that announces itself and is killed
  // before it registers; one that announces itself and stays without registering for a while.
  void SharedMemoryHostile(int round) {
    switch (round % 5) {
      case 0:
      case 1:
      case 2: {
        const char* commands[] = {"GARBAGE 20480", "OBJECT SLAVE|H.forged|CONNECTED|",
                                  "HALF SLAVE|H.half|RUNNING|"};
        PeerProcess writer({kMmfPeer, "writer", kId, "-"});
        writer.Write(commands[round % 5]);
        writer.WaitFor("WRITTEN", 30s);
        break;
      }
      case 3: {
        PeerProcess ghost({kMmfPeer, "announce", kId, "H.ghost." + std::to_string(round), "5000"});
        ghost.WaitFor("ANNOUNCED", 30s);
        ghost.Kill();
        break;
      }
      default: {
        PeerProcess idle({kMmfPeer, "announce", kId, "H.idle." + std::to_string(round), "5000"});
        idle.WaitFor("ANNOUNCED", 30s);
        std::this_thread::sleep_for(500ms);
        idle.Finish();
      }
    }
  }

  const int port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> made_{0};
  std::vector<std::thread> workers_;
};

// The lines that start with `prefix` from `peer`, keyed by their second word (the rest of the line as value),
// until every name of `wanted` has one or no line comes in time.
std::map<std::string, std::string> Results(PeerProcess& peer, const std::string& prefix,
                                           const std::vector<std::string>& wanted) {
  std::map<std::string, std::string> results;
  auto complete = [&] {
    for (const std::string& name : wanted) {
      if (results.count(name) == 0) return false;
    }
    return true;
  };
  while (!complete()) {
    const std::string line = peer.WaitFor(prefix, 60s);
    if (line.empty()) break;
    std::istringstream words(line.substr(prefix.size()));
    std::string name;
    words >> name;
    std::string rest;
    std::getline(words, rest);
    results[name] = rest;
  }
  return results;
}

TEST(ChannelLoad, SlavesOnBothChannelsBesideHostileConnections) {
  // A peer that ended early makes a write to it fail instead of ending this test.
  std::signal(SIGPIPE, SIG_IGN);
  const relio::test::ReservedPort reserved;
  const int port = reserved.port();
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\ChangePort", true)
      .WriteString("21204", std::to_string(port));
  // The hand-over time-outs of a real core: a loaded machine must not cost a well-behaved slave its
  // connection.
  PeerProcess core({kLoadPeer, "core", kId, "10000"});
  ASSERT_EQ(core.WaitFor("READY "), "READY " + std::to_string(port));
  const CoreStats before = Stats(core);
  ASSERT_GT(before.threads, 0);

  // Hostile connections: a slave that never reads on each channel, and others coming and going throughout.
  auto tcpStall = std::make_unique<PeerProcess>(
      std::vector<std::string>{kLoadPeer, "slaves", "tcp", "H.stall.tcp", "1", "0", "stall"});
  auto shmStall = std::make_unique<PeerProcess>(
      std::vector<std::string>{kLoadPeer, "slaves", "shm", "H.stall.shm", "1", "0", "stall"});
  auto hostiles = std::make_unique<Hostiles>(port);

  std::vector<std::unique_ptr<PeerProcess>> groups;
  std::vector<std::string> names;
  auto start = [&](const char* channel, const std::string& stem, int slaves) {
    for (int group = 0; group < slaves / kSlavesPerProcess; ++group) {
      const std::string groupStem = stem + std::to_string(group);
      groups.push_back(std::make_unique<PeerProcess>(
          std::vector<std::string>{kLoadPeer, "slaves", channel, groupStem, std::to_string(kSlavesPerProcess),
                                   std::to_string(kObjects)}));
      for (int i = 0; i < kSlavesPerProcess; ++i) names.push_back(groupStem + "." + std::to_string(i));
    }
  };
  start("tcp", "T", kTcpSlaves);
  start("shm", "S", kSharedMemorySlaves);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kTcpSlaves + kSharedMemorySlaves));

  // Each slave: every send succeeded and every answer came, once and in order.
  const std::string complete = " " + std::to_string(kObjects) + " " + std::to_string(kObjects) + " 1";
  std::map<std::string, std::string> slaves;
  for (std::size_t group = 0; group < groups.size(); ++group) {
    const std::vector<std::string> wanted(names.begin() + static_cast<long>(group) * kSlavesPerProcess,
                                          names.begin() + static_cast<long>(group + 1) * kSlavesPerProcess);
    const auto results = Results(*groups[group], "SLAVE ", wanted);
    slaves.insert(results.begin(), results.end());
  }
  for (const std::string& name : names) EXPECT_EQ(slaves[name], complete) << name;
  for (auto& group : groups) EXPECT_EQ(group->Finish(), 0);

  // At least 50 hostile connections came and went meanwhile (the two that never read included).
  EXPECT_TRUE(WaitUntil([&] { return hostiles->Made() >= 48; }, 120s));
  hostiles.reset();
  tcpStall->Kill();
  shmStall->Kill();

  // The core: every object of every well-behaved slave, once and in order, and each slave's unregistration.
  const auto gone = Results(core, "GONE ", names);
  for (const std::string& name : names) {
    const auto found = gone.find(name);
    EXPECT_TRUE(found != gone.end() && found->second == " " + std::to_string(kObjects) + " 1") << name;
  }

  // Threads and memory back to where they were before the load.
  CoreStats after;
  EXPECT_TRUE(WaitUntil(
      [&] {
        after = Stats(core);
        return after.threads <= before.threads && after.registered == 0;
      },
      60s))
      << "threads " << before.threads << " -> " << after.threads << ", registered " << after.registered;
  // The allocator keeps a little of what it handed back (the load moves some hundred megabytes through).
  // Under a sanitizer the leak check at the core's end (address) or the thread count (thread) stands in.
  if (!kSanitizedAllocator) {
    EXPECT_LE(after.residentKb, before.residentKb + 16 * 1024) << "before " << before.residentKb << " kB";
  }
  std::printf("core: threads %d -> %d, resident %ld kB -> %ld kB\n", before.threads, after.threads,
              before.residentKb, after.residentKb);
  core.Write("QUIT");
  EXPECT_EQ(core.Finish(), 0);
}

}  // namespace
