// A hundred slaves on one core process at once: every event and every react arrives, in order per slave;
// every unregistration is seen; and when the core is killed, every slave reports the loss.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "messaging/Event.h"
#include "messaging/Slave.h"
#include "messaging/TransportSocket.h"
#include "net_support.h"
#include "peer_process.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::WaitUntil;

constexpr int kSlaves = 100;
constexpr int kEvents = 1000;

// Counts the reacts of one slave and checks their order.
class AckCounter : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr || msg->GetAction() != "ACK") return;
    if (GetParam(*msg, "seq") != std::to_string(acks.load())) inOrder.store(false);
    acks.fetch_add(1);
  }
  void OnDisconnected() override { losses.fetch_add(1); }

  std::atomic<int> acks{0};
  std::atomic<bool> inOrder{true};
  std::atomic<int> losses{0};
};

// The core is a process of its own: its port is reserved before it starts.
using TcpLoad = NetTest;

TEST_F(TcpLoad, HundredSlavesThousandEventsEach) {
  const relio::test::ReservedPort port;
  MapPort("21204", port.port());
  PeerProcess core({TEST_CORE_PATH, "echo"});
  ASSERT_FALSE(core.WaitFor("READY").empty());

  std::vector<std::unique_ptr<AckCounter>> owners;
  std::vector<Slave*> slaves;
  for (int i = 0; i < kSlaves; ++i) {
    owners.push_back(std::make_unique<AckCounter>());
    auto* slave = new Slave("[slave_id:LOAD." + std::to_string(i) + "]", owners.back().get(), 0);
    slave->AddTransport(NewTransport<TransportSocket>(), "1204");
    ASSERT_EQ(slave->Connect("127.0.0.1", 10000), 1) << i;
    slaves.push_back(slave);
  }
  std::set<std::string> registered;
  while (registered.size() < kSlaves) {
    const std::string line = core.WaitFor("CONNECTED");
    if (line.empty()) break;
    registered.insert(line);
  }
  ASSERT_EQ(registered.size(), static_cast<std::size_t>(kSlaves));

  std::vector<std::thread> senders;
  std::atomic<int> failedSends{0};
  for (Slave* slave : slaves) {
    senders.emplace_back([slave, &failedSends] {
      for (int seq = 0; seq < kEvents; ++seq) {
        Event tick("SENSOR", "1", "TICK");
        tick.SetParam("seq", seq);
        if (slave->Send(&tick) == 0) failedSends.fetch_add(1);
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(failedSends.load(), 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& owner : owners) {
          if (owner->acks.load() < kEvents) return false;
        }
        return true;
      },
      std::chrono::seconds(120)));
  for (const auto& owner : owners) {
    EXPECT_EQ(owner->acks.load(), kEvents);
    EXPECT_TRUE(owner->inOrder.load());
  }

  // Each slave unregisters; the core saw all its events, in order.
  for (Slave* slave : slaves) slave->Disconnect(1);
  std::set<std::string> unregistered;
  while (unregistered.size() < kSlaves) {
    const std::string line = core.WaitFor("UNREG");
    if (line.empty()) break;
    EXPECT_EQ(line.substr(line.find(' ', 6)), " 1000 1") << line;
    unregistered.insert(line);
  }
  EXPECT_EQ(unregistered.size(), static_cast<std::size_t>(kSlaves));

  // Connected again, then the core goes: every slave reports the loss.
  for (Slave* slave : slaves) ASSERT_EQ(slave->Connect(nullptr, 10000), 1);
  core.Kill();
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (Slave* slave : slaves) {
          if (slave->IsConnected() != 0) return false;
        }
        return true;
      },
      std::chrono::seconds(60)));
  for (const auto& owner : owners) EXPECT_EQ(owner->losses.load(), 1);
  for (Slave* slave : slaves) {
    slave->Close(0);
    slave->Release();
  }
}

}  // namespace
