// The TCP server end against slaves in processes of their own: connections lost together each leave the
// table with their own "DISCONNECTED", and a slave that stops reading holds up no other slave and is dropped
// as lost once it has taken nothing for the send time-out.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messaging/Event.h"
#include "messaging/ServerTransportSocket.h"
#include "messaging/SocketServer.h"
#include "net_support.h"
#include "peer_process.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::ThreadWait;
using relio::test::WaitUntil;

// The slaves are processes of their own: the server's port is reserved before they start.
class PeerServer : public ServerTest {
 protected:
  std::unique_ptr<PeerProcess> StartSlaves(int count, const std::string& prefix) {
    auto peer = std::make_unique<PeerProcess>(
        std::vector<std::string>{TCP_PEER_PATH, "slaves", std::to_string(count), prefix});
    EXPECT_EQ(peer->WaitFor("REGISTERED", std::chrono::seconds(60)), "REGISTERED " + std::to_string(count));
    return peer;
  }

  // What a peer process's slaves have received so far.
  static long Received(PeerProcess& peer) {
    peer.Write("count\n");
    const std::string line = peer.WaitFor("COUNT");
    return line.empty() ? -1 : std::stol(line.substr(6));
  }
};

TEST_F(PeerServer, ConnectionsLostTogetherEachLeaveTheTableWithTheirNotice) {
  const struct {
    const char* name;
    int processes;
    int slavesEach;
  } cases[] = {
      {"100 registered clients of one process killed at once", 1, 100},
      {"10 slave processes killed together", 10, 1},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    StartServer();
    const int total = item.processes * item.slavesEach;
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int p = 0; p < item.processes; ++p)
      peers.push_back(StartSlaves(item.slavesEach, "P" + std::to_string(p)));
    ASSERT_TRUE(WaitUntil([&] { return SeenCount("CONNECTED") == total; }, std::chrono::seconds(60)));
    ServerTransport::SlaveList before;
    ASSERT_EQ(server->GetSlaves(before), total);

    for (auto& peer : peers) peer->Signal(SIGKILL);
    for (auto& peer : peers) peer->Kill();

    EXPECT_TRUE(WaitUntil([&] { return SeenCount("DISCONNECTED", true) >= total; }, std::chrono::seconds(60)))
        << SeenCount("DISCONNECTED", true) << " notices of " << total;
    EXPECT_EQ(SeenCount("DISCONNECTED"), total);
    ServerTransport::SlaveList after;
    EXPECT_EQ(server->GetSlaves(after), 0);
    for (const Msg& slave : before)
      EXPECT_EQ(server->IsConnected("1204", slave.GetObjId()), 0) << slave.GetObjId();
  }
}

// Sends objects of 16 KiB to one slave on a thread of its own until a send fails or it is told to stop.
class Flood {
 public:
  Flood(ServerTransportSocket& server, const std::string& slaveId)
      : thread_([this, &server, slaveId] {
          threadId_.store(relio::test::CurrentThreadId());
          Event big("BULK", "1", "DATA");
          big.SetParam("data", std::string(16 << 10, 'x'));
          while (!stop_.load() && server.Send(&big, "1204", slaveId) != 0) {
          }
          ended_.store(true);
        }) {}
  ~Flood() {
    stop_.store(true);
    thread_.join();
  }
  // Waits until the slave's connection holds all it can take (the only connection on the server's port
  // whose send buffer is full) and the flood waits in a send to it.
  bool WaitUntilStuck(int port) const {
    return WaitUntil([&] {
      if (ended_.load() || relio::test::WaitOf(threadId_.load()) != ThreadWait::poll) return false;
      const std::vector<int> sockets = ConnectedSocketsOnPort(port);
      return std::any_of(sockets.begin(), sockets.end(), SendBufferFull);
    });
  }
  bool ended() const { return ended_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<pid_t> threadId_{0};
  std::thread thread_;
};

TEST_F(PeerServer, ASlaveThatNeverReadsHoldsUpNoOtherSlave) {
  SetRootValue(SocketServer::kSendTimeoutValue, "600000");
  StartServer();
  auto good = StartSlaves(2, "GOOD");
  auto stuck = StartSlaves(1, "STUCK");
  ASSERT_TRUE(WaitUntil([&] { return SeenCount("CONNECTED") == 3; }));
  stuck->Signal(SIGSTOP);
  {
    Flood flood(*server, "STUCK.0");
    EXPECT_TRUE(flood.WaitUntilStuck(port));
    // The sends to the others go on their own thread: a send held up by the stuck one must not stop the test.
    std::atomic<int> failed{0};
    std::thread others([&] {
      for (int i = 0; i < 200; ++i) {
        Event tick("SENSOR", "1", "TICK");
        for (const char* id : {"GOOD.0", "GOOD.1"})
          failed.fetch_add(server->Send(&tick, "1204", id) == 0 ? 1 : 0);
      }
    });
    EXPECT_TRUE(WaitUntil([&] { return Received(*good) == 400; }, std::chrono::seconds(60)));
    // All of that while the stuck slave is still connected and its send still waits.
    EXPECT_EQ(server->IsConnected("1204", "STUCK.0"), 1);
    EXPECT_FALSE(flood.ended());
    // Let the held-up sends end, with or without the fault.
    stuck->Kill();
    others.join();
    EXPECT_EQ(failed.load(), 0);
  }
  EXPECT_TRUE(WaitUntil([&] { return SeenCount("DISCONNECTED", true) == 1; }));
}

TEST_F(PeerServer, ASlaveThatTakesNothingForTheSendTimeOutIsDroppedAsLost) {
  SetRootValue(SocketServer::kSendTimeoutValue, "1000");
  StartServer();
  auto good = StartSlaves(1, "GOOD");
  auto stuck = StartSlaves(1, "STUCK");
  ASSERT_TRUE(WaitUntil([&] { return SeenCount("CONNECTED") == 2; }));
  stuck->Signal(SIGSTOP);
  {
    Flood flood(*server, "STUCK.0");
    // Dropped while it is still stopped: its notice, nothing left of it in the table, the send failed.
    EXPECT_TRUE(WaitUntil([&] { return SeenCount("DISCONNECTED", true) == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(server->IsConnected("1204", "STUCK.0"), 0);
    EXPECT_TRUE(WaitUntil([&] { return flood.ended(); }));
    stuck->Kill();
  }
  const std::vector<Msg> messages = receiver->Messages();
  EXPECT_EQ(messages.back().GetObjId(), "STUCK.0");
  Event tick("SENSOR", "1", "TICK");
  EXPECT_EQ(server->Send(&tick, "1204", "GOOD.0"), 1);
  EXPECT_TRUE(WaitUntil([&] { return Received(*good) == 1; }));
}

}  // namespace
