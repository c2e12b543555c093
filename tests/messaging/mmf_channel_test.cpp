// The shared-memory channel: Slave with TransportMMF against ServerTransportMMF, in one process and across
// processes (a peer program started with fork/exec, killed with SIGKILL and restarted).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/computer_name.h>
#include <platform/kernel_objects.h>

#include "messaging/CountedHandles.h"
#include "messaging/Event.h"
#include "messaging/MMF.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/Slave.h"
#include "messaging/TransportMMF.h"
#include "object_lock_holder.h"
#include "peer_process.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using platform::HANDLE;
using relio::test::WaitUntil;

constexpr const char* kId = "1204";
const std::string kPeer = RELIO_MMF_PEER_PATH;

mmf::Timeouts Short(std::uint32_t handOver = 10000) {
  mmf::Timeouts timeouts;
  timeouts.connected = 3000;
  timeouts.token = timeouts.ack = handOver;
  timeouts.poll = 50;
  return timeouts;
}

std::string FullName(const std::string& name) {
  std::string computer;
  platform::GetComputerNameA(computer, Slave::kComputerNameRoom);
  return computer + "." + name;
}

// Counts burst events ("B" with ids 0, 1, 2...) and keeps every other message.
class Record {
 public:
  void Take(const Msg& message) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (message.GetObjType() == "B") {
      if (message.GetObjId() != std::to_string(bursts_)) inOrder_ = false;
      ++bursts_;
      return;
    }
    messages_.push_back(message);
  }
  long Bursts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bursts_;
  }
  bool InOrder() {
    std::lock_guard<std::mutex> guard(mutex_);
    return inOrder_;
  }
  // How many kept messages have this type, id and action.
  int Count(const std::string& type, const std::string& id, const std::string& action) {
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (const Msg& message : messages_) {
      count += message.GetObjType() == type && message.GetObjId() == id && message.GetAction() == action;
    }
    return count;
  }
  bool WaitFor(const std::string& type, const std::string& id, const std::string& action, int count = 1) {
    return WaitUntil([&] { return Count(type, id, action) >= count; });
  }

 private:
  std::mutex mutex_;
  std::vector<Msg> messages_;
  long bursts_ = 0;
  bool inOrder_ = true;
};

class RecordingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    if (const Msg* message = AsMsg(object)) record.Take(*message);
  }
  Record record;
};

class TestSlave : public Slave {
 public:
  using Slave::Slave;
  void OnMessage(Msg* message) override {
    record.Take(*message);
    if (onMessage) onMessage(message);
  }
  Record record;
  std::function<void(Msg*)> onMessage;
};

class LossCounter : public Receiver {
 public:
  void OnDisconnected() override { lost.fetch_add(1); }
  std::atomic<int> lost{0};
};

// A Slave with one shared-memory transport.
struct SlaveEnd {
  explicit SlaveEnd(const std::string& name, const mmf::Timeouts& timeouts = Short())
      : owner(new LossCounter), slave(new TestSlave(name, owner, 0)), transport(new TransportMMF(timeouts)) {
    slave->AddTransport(TransportPtr(transport), kId);  // the test keeps its creation reference
  }
  ~SlaveEnd() {
    slave->Close(0);
    slave->Release();
    transport->Release();
    owner->Release();
  }
  int Connect() { return slave->Connect("127.0.0.1", 3000); }
  int Send(const std::string& type, const std::string& id, const std::string& action) {
    auto* event = new Event(type, id, action);
    const int result = slave->Send(event);
    event->Release();
    return result;
  }

  LossCounter* owner;
  TestSlave* slave;
  TransportMMF* transport;
};

// The server end in this process.
struct ServerEnd {
  explicit ServerEnd(const mmf::Timeouts& timeouts = Short(), std::uint32_t size = mmf::kViewSize)
      : transport(new ServerTransportMMF(size, size, timeouts)) {
    transport->SetReceiver(&receiver);
    transport->Listen(kId);
  }
  ~ServerEnd() { delete transport; }
  int Send(const std::string& slaveId, const std::string& type, const std::string& id,
           const std::string& action) {
    auto* event = new Event(type, id, action);
    const int result = transport->Send(event, kId, slaveId);
    event->Release();
    return result;
  }

  RecordingReceiver receiver;
  ServerTransportMMF* transport;
};

std::vector<std::string> ServerPeer(const char* handOverMs = "10000") {
  return {kPeer, "server", kId, handOverMs, "50"};
}
std::vector<std::string> SlavePeer(const std::string& name, const char* connectedMs = "3000") {
  return {kPeer, "slave", kId, name, "10000", "50", connectedMs};
}

// ---------------------------------------------------------------------------------------------------------
// Across processes

// After whatever the mailbox holds: the slave `F` (a peer process) is still the one connected under its name.
// Another slave's connect goes through the mailbox last; once it is connected, the core has handled
// everything written there before. Then the slave's connection was never displaced and works both ways.
void ExpectKeptItsConnection(ServerEnd& server, PeerProcess& slave, const std::string& F) {
  PeerProcess other(SlavePeer("other"));
  ASSERT_EQ(other.WaitFor("CONNECTED"), "CONNECTED 1");
  EXPECT_EQ(server.receiver.record.Count("SLAVE", F, "DISCONNECTED"), 0);
  slave.Write("SEND T|1|Y|");
  EXPECT_EQ(slave.WaitFor("SENT"), "SENT 1");
  EXPECT_TRUE(server.receiver.record.WaitFor("T", "1", "Y"));
  EXPECT_EQ(server.Send(F, "T", "2", "Y"), 1);
  EXPECT_NE(slave.WaitFor("RECV Event T|2|Y|"), "");
  ServerTransport::SlaveList slaves;
  EXPECT_EQ(server.transport->GetSlaves(kId, slaves), 2);
}

TEST(MMFAcrossProcesses, RegistrationCarriesEveryParameterAndCloseUnregisters) {
  PeerProcess server(ServerPeer());
  ASSERT_EQ(server.WaitFor("READY"), "READY");
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);
  const std::string F = FullName("ABC");

  // The announcement ("RUNNING") is consumed by the server; the registration is the first message handed on.
  const std::string line = server.WaitFor("RECV ");
  const std::string prefix = "RECV Event ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  Msg registration;
  registration.ParseText(line.substr(prefix.size()));
  EXPECT_EQ(registration.GetObjType(), "SLAVE");
  EXPECT_EQ(registration.GetObjId(), F);
  EXPECT_EQ(registration.GetAction(), "CONNECTED");
  const std::pair<const char*, std::string> expected[] = {
      {"version", "1,0,0,0"},
      {"ver_type", "0"},
      {"TRANSPORT_TYPE", "MMF"},
      {"TRANSPORT_ID", kId},
      {"MMF", ""},
      {"local_connection", "0"},  // no SOCKET transport
      {"slave_id", F},
      {"module", end.slave->GetModuleName()},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(GetParam(registration, name), value) << name;
  EXPECT_EQ(GetParam(registration, "date").size(), 8u);
  EXPECT_EQ(GetParam(registration, "time").size(), 8u);
  EXPECT_EQ(registration.GetParams().size(), 10u);

  end.slave->Close(1);
  Msg unregistration;
  const std::string next = server.WaitFor("RECV ");
  ASSERT_EQ(next.rfind(prefix, 0), 0u) << next;
  unregistration.ParseText(next.substr(prefix.size()));
  EXPECT_EQ(unregistration.GetAction(), "DISCONNECTED");
  EXPECT_EQ(unregistration.GetObjId(), F);
  EXPECT_EQ(GetParam(unregistration, "TRANSPORT_TYPE"), "MMF");
  EXPECT_EQ(GetParam(unregistration, "module"), end.slave->GetModuleName());
  server.Write("SLAVES");
  EXPECT_EQ(server.WaitFor("SLAVES"), "SLAVES 0");
}

TEST(MMFAcrossProcesses, BurstsInBothDirectionsAtOnceKeepOrderAndLoseNothing) {
  constexpr int kCount = 3000;
  PeerProcess server(ServerPeer());
  ASSERT_EQ(server.WaitFor("READY"), "READY");
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);

  server.Write("BURST " + FullName("ABC") + " " + std::to_string(kCount));
  int sent = 0;
  for (int i = 0; i < kCount; ++i) sent += end.Send("B", std::to_string(i), "X");
  EXPECT_EQ(sent, kCount);
  EXPECT_EQ(server.WaitFor("BURST "), "BURST " + std::to_string(kCount));
  EXPECT_EQ(end.slave->record.Bursts(), kCount);
  EXPECT_TRUE(end.slave->record.InOrder());
  // The server acknowledges each object before it counts it, so the last count may come a moment later.
  const std::string complete = "STATS " + std::to_string(kCount) + " 1";
  std::string stats;
  EXPECT_TRUE(WaitUntil([&] {
    server.Write("STATS");
    stats = server.WaitFor("STATS");
    return stats == complete || stats.empty();
  }));
  EXPECT_EQ(stats, complete);
}

TEST(MMFAcrossProcesses, ServerKilledMidBurstIsReportedAndARestartedServerIsReached) {
  auto server = std::make_unique<PeerProcess>(ServerPeer());
  ASSERT_EQ(server->WaitFor("READY"), "READY");
  // Hand-over time-outs far beyond the test's waits: the loss is noticed because the core's process is gone.
  SlaveEnd end("ABC", Short(60000));
  ASSERT_EQ(end.Connect(), 1);

  server->Write("BURST " + FullName("ABC") + " 100000000");
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; !stop.load(); ++i) end.Send("B", std::to_string(i), "X");
  });
  ASSERT_TRUE(WaitUntil([&] { return end.slave->record.Bursts() > 100; }));
  server->Kill();
  EXPECT_TRUE(WaitUntil([&] { return end.owner->lost.load() == 1; })) << "the lost core is reported";
  // The owner hears of the loss before the transport is dropped.
  EXPECT_TRUE(WaitUntil([&] { return end.slave->IsConnected() == 0; }));
  stop = true;
  sender.join();

  server = std::make_unique<PeerProcess>(ServerPeer());
  ASSERT_EQ(server->WaitFor("READY"), "READY");
  ASSERT_EQ(end.slave->Connect(nullptr, 3000), 1);
  EXPECT_NE(server->WaitFor("RECV Event SLAVE|" + FullName("ABC") + "|CONNECTED|"), "");
  EXPECT_EQ(end.Send("T", "1", "Y"), 1);
  EXPECT_NE(server->WaitFor("RECV Event T|1|Y|"), "");
}

TEST(MMFAcrossProcesses, SlaveKilledMidBurstIsReportedAndARestartedSlaveRegistersAgain) {
  // Hand-over time-outs far beyond the test's waits: the loss is noticed because the slave's process is gone.
  ServerEnd server(Short(60000));
  const std::string F = FullName("peer");
  auto slave = std::make_unique<PeerProcess>(SlavePeer("peer"));
  ASSERT_EQ(slave->WaitFor("CONNECTED"), "CONNECTED 1");
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED"));

  slave->Write("BURST 100000000");
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; !stop.load(); ++i) server.Send(F, "B", std::to_string(i), "X");
  });
  ASSERT_TRUE(WaitUntil([&] { return server.receiver.record.Bursts() > 100; }));
  slave->Kill();
  EXPECT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "DISCONNECTED")) << "the lost slave is reported";
  EXPECT_TRUE(WaitUntil([&] { return server.transport->IsConnected(kId, F) == 0; }));
  stop = true;
  sender.join();

  slave = std::make_unique<PeerProcess>(SlavePeer("peer"));
  ASSERT_EQ(slave->WaitFor("CONNECTED"), "CONNECTED 1");
  EXPECT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED", 2));
  EXPECT_EQ(server.transport->IsConnected(kId, F), 1);
  EXPECT_EQ(server.Send(F, "T", "1", "Y"), 1);
  EXPECT_NE(slave->WaitFor("RECV Event T|1|Y|"), "");
}

TEST(MMFAcrossProcesses, RunningTwiceGivesOneConnection) {
  ServerEnd server;
  const std::string F = FullName("peer");
  PeerProcess slave(SlavePeer("peer"));
  ASSERT_EQ(slave.WaitFor("CONNECTED"), "CONNECTED 1");
  slave.Write("DISCONNECT");
  ASSERT_EQ(slave.WaitFor("DONE"), "DONE");
  slave.Write("CONNECT");
  ASSERT_EQ(slave.WaitFor("CONNECTED"), "CONNECTED 1");
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED", 2));
  ServerTransport::SlaveList slaves;
  EXPECT_EQ(server.transport->GetSlaves(kId, slaves), 1);
  EXPECT_EQ(server.Send(F, "T", "1", "Y"), 1);
  EXPECT_NE(slave.WaitFor("RECV Event T|1|Y|"), "");
}

TEST(MMFAcrossProcesses, TheMailboxTakesAnnouncementsOnlyAndLivesUntilTheServerCloses) {
  ServerEnd server;
  {
    // Another local process writes into the mailbox what only a slave's own channel carries, and worse.
    PeerProcess writer({kPeer, "writer", kId, "-"});
    ASSERT_EQ(writer.WaitFor("READY"), "READY");
    for (const char* command : {"OBJECT SLAVE|Z|CONNECTED|", "OBJECT SLAVE|Z|DISCONNECTED|", "OBJECT T|1|Y|",
                                "GARBAGE 64", "HALF SLAVE|W|RUNNING|"}) {
      writer.Write(command);
      EXPECT_EQ(writer.WaitFor("WRITTEN"), "WRITTEN 1") << command;
    }
    EXPECT_EQ(writer.Finish(), 0);
  }
  // Slaves still connect, also after the writer is gone for several poll periods (a whole slave's life).
  for (const char* name : {"first", "second"}) {
    PeerProcess slave(SlavePeer(name));
    ASSERT_EQ(slave.WaitFor("CONNECTED"), "CONNECTED 1") << name;
    ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", FullName(name), "CONNECTED")) << name;
    EXPECT_EQ(slave.Finish(), 0);
    ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", FullName(name), "DISCONNECTED")) << name;
  }
  // Nothing the writer put there reached the receiver, nor a registration or loss the server made up.
  for (const char* action : {"CONNECTED", "DISCONNECTED"}) {
    EXPECT_EQ(server.receiver.record.Count("SLAVE", "Z", action), 0) << action;
    EXPECT_EQ(server.receiver.record.Count("", "", action), 0) << action;
  }
  EXPECT_EQ(server.receiver.record.Count("T", "1", "Y"), 0);
  EXPECT_EQ(server.transport->IsConnected(kId, "W"), 0);
}

TEST(MMFAcrossProcesses, HalfAnObjectInTheMailboxNeverCompletesAnEarlierAnnouncement) {
  ServerEnd server;
  const std::string F = FullName("peer");
  PeerProcess slave(SlavePeer("peer"));
  ASSERT_EQ(slave.WaitFor("CONNECTED"), "CONNECTED 1");
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED"));
  {
    // The first half of an announcement ends before its name: the rest of the view is what the slave's
    // announcement left there.
    PeerProcess writer({kPeer, "writer", kId, "-"});
    ASSERT_EQ(writer.WaitFor("READY"), "READY");
    writer.Write("HALF SLAVE|H.half|RUNNING|");
    EXPECT_EQ(writer.WaitFor("WRITTEN"), "WRITTEN 1");
    EXPECT_EQ(writer.Finish(), 0);
  }
  ExpectKeptItsConnection(server, slave, F);
  EXPECT_EQ(slave.Finish(), 0);
}

TEST(MMFAcrossProcesses, ASecondSlaveWithTheSameNameNeverSharesTheFirstOnesConnection) {
  constexpr int kCount = 300;
  ServerEnd server;
  const std::string F = FullName("peer");
  PeerProcess first(SlavePeer("peer"));
  ASSERT_EQ(first.WaitFor("CONNECTED"), "CONNECTED 1");
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED"));

  PeerProcess second(SlavePeer("peer"));
  ASSERT_EQ(second.WaitFor("CONNECTED"), "CONNECTED 1");
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED", 2));
  // The server's owner heard the first one's registration end before the second one registered: the closed
  // connection is never read again, so nothing else would unregister it.
  EXPECT_EQ(server.receiver.record.Count("SLAVE", F, "DISCONNECTED"), 1);
  // The first learns that it lost the name: it reports the loss and its sends fail.
  EXPECT_EQ(first.WaitFor("LOST"), "LOST");
  first.Write("SEND T|1|Y|");
  EXPECT_EQ(first.WaitFor("SENT"), "SENT 0");

  // Everything sent to the name reaches the second only, once each and in order, and both directions work.
  int sent = 0;
  for (int i = 0; i < kCount; ++i) sent += server.Send(F, "B", std::to_string(i), "X");
  EXPECT_EQ(sent, kCount);
  second.Write("STATS");
  EXPECT_EQ(second.WaitFor("STATS"), "STATS " + std::to_string(kCount) + " 1");
  first.Write("STATS");
  EXPECT_EQ(first.WaitFor("STATS"), "STATS 0 1");
  second.Write("SEND T|2|Y|");
  EXPECT_EQ(second.WaitFor("SENT"), "SENT 1");
  EXPECT_TRUE(server.receiver.record.WaitFor("T", "2", "Y"));
  EXPECT_EQ(server.receiver.record.Count("T", "1", "Y"), 0);
  ServerTransport::SlaveList slaves;
  EXPECT_EQ(server.transport->GetSlaves(kId, slaves), 1);
}

TEST(MMFAcrossProcesses, ASlaveThatAnnouncedAgainKeepsTheConnectionALateAnswerGaveIt) {
  // The core answers late: an object of the slave's name, held here, keeps the core's mailbox retrying to
  // open the slave's connection for up to 9.5 s, and the slave waits 1 s for an answer.
  mmf::Timeouts timeouts = Short();
  timeouts.connected = 10000;
  ServerEnd server(timeouts);
  const std::string F = FullName("peer");
  HANDLE blocker =
      platform::CreateEventA(nullptr, false, false, mmf::Name(kId, mmf::kServerEvent, F).c_str());
  ASSERT_NE(blocker, nullptr);
  PeerProcess slave(SlavePeer("peer", "1000"));
  ASSERT_EQ(slave.WaitFor("CONNECTED"), "CONNECTED 0");

  // The slave announces again; its announcement waits in the mailbox while the core still opens the
  // connection for the first one.
  slave.Write("CONNECT");
  HANDLE mailboxData =
      platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, mmf::Name(kId, mmf::kSlaveEvent, "").c_str());
  ASSERT_NE(mailboxData, nullptr);
  EXPECT_TRUE(WaitUntil([&] {
    if (platform::WaitForSingleObject(mailboxData, 0) != platform::WAIT_OBJECT_0) return false;
    platform::SetEvent(mailboxData);  // given back to the mailbox's thread
    return true;
  }));
  platform::CloseHandle(mailboxData);
  // Now the core answers the first announcement, and the slave takes that answer.
  platform::CloseHandle(blocker);
  ASSERT_EQ(slave.WaitFor("CONNECTED"), "CONNECTED 1");
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED"));

  ExpectKeptItsConnection(server, slave, F);
  EXPECT_EQ(slave.Finish(), 0);
}

// A third process is in the middle of its announcement (it holds the mailbox's writer mutex and its token).
// A slave that gives up waiting for the mailbox closes without giving back the token it never held, so no
// second writer gets into the mailbox before the holder is done.
TEST(MMFAcrossProcesses, ASlaveThatGaveUpWaitingForTheMailboxMakesNoSecondToken) {
  ServerEnd server;
  PeerProcess holder({kPeer, "hold", kId});
  ASSERT_EQ(holder.WaitFor("HELD"), "HELD 1");
  HANDLE token = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false,
                                      mmf::Name(kId, mmf::kSlaveNextEvent, "").c_str());
  ASSERT_NE(token, nullptr);
  {
    SlaveEnd impatient("impatient", Short(300));
    EXPECT_EQ(impatient.Connect(), 0);
  }
  EXPECT_FALSE(platform::PeekEvent(token)) << "a slave that never held the token gave it back";
  SlaveEnd second("second", Short(300));
  EXPECT_EQ(second.Connect(), 0) << "a second writer got into the mailbox";
  EXPECT_EQ(server.receiver.record.Count("SLAVE", FullName("second"), "CONNECTED"), 0);

  holder.Write("QUIT");
  EXPECT_EQ(holder.WaitFor("RELEASED"), "RELEASED");
  EXPECT_EQ(second.Connect(), 1);
  EXPECT_TRUE(server.receiver.record.WaitFor("SLAVE", FullName("second"), "CONNECTED"));
  platform::CloseHandle(token);
}

// A writer killed while it held the mailbox's token: nobody gives the token back, but the next writer finds
// the writer mutex abandoned and takes the token over at its first connect.
TEST(MMFAcrossProcesses, AMailboxTokenHolderThatWasKilledLeavesTheTokenToTheNextWriter) {
  ServerEnd server;
  PeerProcess holder({kPeer, "hold", kId});
  ASSERT_EQ(holder.WaitFor("HELD"), "HELD 1");
  holder.Kill();
  SlaveEnd next("next", Short(10000));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(next.Connect(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 9s) << "taken only after a token time-out";
  EXPECT_TRUE(server.receiver.record.WaitFor("SLAVE", FullName("next"), "CONNECTED"));
  // The token went round once: the mailbox takes the next announcement as usual.
  SlaveEnd other("other", Short(10000));
  EXPECT_EQ(other.Connect(), 1);
}

// A core that goes while it reads an announcement: it took the mailbox's data event, so the token is its
// own until it acknowledges. Closed there, it acknowledges as it closes; killed there, the next core to open
// the mailbox (which the waiting runner still holds) gives the token back once no writer is at work. Either
// way the runner is heard by the next core within a few connect attempts, also after two such cores in a row.
TEST(MMFAcrossProcesses, ACoreGoneInItsMailboxReadLeavesTheTokenToTheNextCore) {
  enum class End { kKilled, kClosed };
  struct Case {
    const char* what;
    std::vector<End> ends;
  };
  const Case cases[] = {
      {"killed in its read", {End::kKilled}},
      {"closed in its read", {End::kClosed}},
      {"two cores in a row killed in their reads", {End::kKilled, End::kKilled}},
  };
  const std::string F = FullName("runner");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Short hand-over and connected waits: an attempt that finds no token, or no answer, ends within 2 s.
    PeerProcess runner({kPeer, "slave", kId, "runner", "1000", "50", "1000"});
    ASSERT_EQ(runner.WaitFor("CONNECTED"), "CONNECTED 0") << "no core yet";
    for (const End end : test.ends) {
      PeerProcess core(ServerPeer());
      ASSERT_EQ(core.WaitFor("READY"), "READY");
      core.Write("STOP_IN_READ");
      ASSERT_EQ(core.WaitFor("ARMED"), "ARMED");
      bool inRead = false;
      for (int attempt = 0; attempt < 3 && !inRead; ++attempt) {
        runner.Write("CONNECT");
        inRead = core.WaitFor("IN READ", 5s) == "IN READ";
        if (!inRead) {
          ASSERT_EQ(runner.WaitFor("CONNECTED"), "CONNECTED 0");
        }
      }
      ASSERT_TRUE(inRead) << "the core never took the runner's announcement";
      if (end == End::kKilled) {
        core.Kill();
      } else {
        HANDLE token = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false,
                                            mmf::Name(kId, mmf::kSlaveNextEvent, "").c_str());
        ASSERT_NE(token, nullptr);
        core.Write("CLOSE");
        // Acknowledged by the close while the reader is still stopped: the token is free again.
        EXPECT_TRUE(WaitUntil([&] { return platform::PeekEvent(token); }, 5s));
        platform::CloseHandle(token);
        core.Write("GO");
        EXPECT_EQ(core.WaitFor("CLOSED"), "CLOSED");
        EXPECT_EQ(core.Finish(), 0);
      }
      // That announcement was never answered.
      ASSERT_EQ(runner.WaitFor("CONNECTED"), "CONNECTED 0");
    }
    ServerEnd server;
    bool heard = false;
    for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
      runner.Write("CONNECT");
      heard = runner.WaitFor("CONNECTED") == "CONNECTED 1";
    }
    EXPECT_TRUE(heard);
    EXPECT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "CONNECTED"));
    EXPECT_EQ(runner.Finish(), 0);
  }
}

TEST(MMFAcrossProcesses, AnAnnouncedSlaveGoneBeforeItRegistersIsDropped) {
  // A poll period long enough to see each connection before it is dropped.
  mmf::Timeouts timeouts = Short();
  timeouts.poll = 500;
  ServerEnd server(timeouts);
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {{"a slave killed after its announcement", "HOST.ghost"},
                        {"an announcement no slave made", "HOST.forged"}};
  for (const Case& test : cases) {
    const std::string input = std::string(kId) + mmf::kIn + test.name;
    if (test.name == "HOST.ghost") {
      PeerProcess ghost({kPeer, "announce", kId, test.name, "3000"});
      ASSERT_EQ(ghost.WaitFor("ANNOUNCED"), "ANNOUNCED 1") << test.what;
      EXPECT_EQ(server.transport->IsConnected(kId, test.name), 1) << test.what;
      ghost.Kill();
    } else {
      PeerProcess writer({kPeer, "writer", kId, "-"});
      ASSERT_EQ(writer.WaitFor("READY"), "READY");
      writer.Write("OBJECT SLAVE|" + test.name + "|RUNNING|");
      EXPECT_EQ(writer.WaitFor("WRITTEN"), "WRITTEN 1");
      EXPECT_TRUE(WaitUntil([&] { return server.transport->IsConnected(kId, test.name) == 1; }, 10s));
    }
    EXPECT_TRUE(WaitUntil([&] { return server.transport->IsConnected(kId, test.name) == 0; }, 10s))
        << test.what;
    // Its thread ended and its objects went with it.
    EXPECT_TRUE(WaitUntil([&] {
      ServerTransport::SlaveList slaves;
      return server.transport->GetSlaves(slaves) == 0;
    }));
    EXPECT_TRUE(WaitUntil([&] {
      HANDLE mapping = platform::OpenFileMappingA(platform::FILE_MAP_ALL_ACCESS, false, input.c_str());
      if (mapping == nullptr) return true;
      platform::CloseHandle(mapping);
      return false;
    })) << test.what;
  }
  // The receiver never heard of either.
  EXPECT_EQ(server.receiver.record.Count("", "", "DISCONNECTED"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Both ends in this process

TEST(MMFChannel, HandlerThatSendsFromInsideADeliveryDoesNotStall) {
  std::atomic<int> replied{-1};
  ServerEnd server;
  SlaveEnd end("ABC");
  end.slave->onMessage = [&](Msg* message) {
    if (message->GetObjType() != "Q") return;
    auto* reply = new Event("A", message->GetObjId(), "R");
    replied = end.slave->Send(reply);
    reply->Release();
  };
  ASSERT_EQ(end.Connect(), 1);
  EXPECT_EQ(server.Send(FullName("ABC"), "Q", "1", "ASK"), 1);
  EXPECT_EQ(replied.load(), 1);
  EXPECT_TRUE(server.receiver.record.WaitFor("A", "1", "R"));
}

TEST(MMFChannel, ConcurrentServerSendsToOneSlaveAllArrive) {
  constexpr int kPerThread = 300;
  ServerEnd server;
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);
  std::atomic<int> sent{0};
  auto writer = [&](const char* type) {
    for (int i = 0; i < kPerThread; ++i) sent += server.Send(FullName("ABC"), type, std::to_string(i), "X");
  };
  std::thread first(writer, "P");
  std::thread second(writer, "Q");
  first.join();
  second.join();
  EXPECT_EQ(sent.load(), 2 * kPerThread);
  EXPECT_TRUE(
      WaitUntil([&] { return end.slave->record.Count("P", std::to_string(kPerThread - 1), "X") == 1; }));
  EXPECT_TRUE(
      WaitUntil([&] { return end.slave->record.Count("Q", std::to_string(kPerThread - 1), "X") == 1; }));
}

TEST(MMFChannel, ObjectLargerThanTheViewIsRefusedBeforeTheTokenIsTaken) {
  ServerEnd server;
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);
  const std::string F = FullName("ABC");
  auto* big = new Event("BIG", "1", "X");
  big->SetParam("blob", std::string(mmf::kViewSize, 'x'));
  struct Direction {
    std::function<int(CNetObject*)> send;
    std::string token;
  };
  const Direction directions[] = {
      {[&](CNetObject* object) { return end.slave->SendLocked(object); },
       std::string(kId) + mmf::kSlaveNextEvent + F},
      {[&](CNetObject* object) { return server.transport->Send(object, kId, F); },
       std::string(kId) + mmf::kServerNextEvent + F},
  };
  for (const Direction& direction : directions) {
    EXPECT_EQ(direction.send(big), 0) << direction.token;
    HANDLE token = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, direction.token.c_str());
    EXPECT_TRUE(platform::PeekEvent(token)) << "the token is still free: " << direction.token;
    platform::CloseHandle(token);
    auto* small = new Event("SMALL", "1", "X");
    EXPECT_EQ(direction.send(small), 1) << direction.token;
    small->Release();
  }
  big->Release();
  EXPECT_TRUE(server.receiver.record.WaitFor("SMALL", "1", "X"));
  EXPECT_TRUE(end.slave->record.WaitFor("SMALL", "1", "X"));
}

// Writes bytes into a channel's view as a third writer would: token, view, data event, acknowledgement.
void HandOverBytes(const std::string& mapping, const std::string& token, const std::string& data,
                   const std::vector<std::uint8_t>& bytes) {
  HANDLE view = platform::OpenFileMappingA(platform::FILE_MAP_ALL_ACCESS, false, mapping.c_str());
  HANDLE next = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, token.c_str());
  HANDLE ready = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, data.c_str());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(platform::WaitForSingleObject(next, 2000), platform::WAIT_OBJECT_0);
  ASSERT_TRUE(mmf::CopyToView(view, mmf::kViewSize, bytes));
  platform::SetEvent(ready);
  EXPECT_EQ(platform::WaitForSingleObject(next, 2000), platform::WAIT_OBJECT_0)
      << "acknowledged: " << mapping;
  platform::SetEvent(next);
  for (HANDLE handle : {view, next, ready}) platform::CloseHandle(handle);
}

TEST(MMFChannel, UnreadableObjectIsAcknowledgedAndTheReaderGoesOn) {
  ServerEnd server;
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);
  const std::string F = FullName("ABC");
  const std::string B = kId;
  const std::vector<std::uint8_t> garbage(64, 0xEE);
  // To the slave, then to the server.
  HandOverBytes(B + mmf::kOut + F, B + mmf::kServerNextEvent + F, B + mmf::kServerEvent + F, garbage);
  EXPECT_EQ(server.Send(F, "T", "1", "Y"), 1);
  EXPECT_TRUE(end.slave->record.WaitFor("T", "1", "Y"));
  HandOverBytes(B + mmf::kIn + F, B + mmf::kSlaveNextEvent + F, B + mmf::kSlaveEvent + F, garbage);
  EXPECT_EQ(end.Send("T", "2", "Y"), 1);
  EXPECT_TRUE(server.receiver.record.WaitFor("T", "2", "Y"));
}

TEST(MMFChannel, MappingSmallerThanTheViewFailsTheConnectWithoutACrash) {
  ServerEnd server(Short(), 1024);
  SlaveEnd end("ABC");
  EXPECT_EQ(end.Connect(), 0) << "the registration cannot be written into a 1024-byte mapping";
  EXPECT_EQ(end.slave->IsConnected(), 0);
}

TEST(MMFChannel, ServerSendWokenByACloseReportsNoSuccess) {
  // Declared first: the slave's thread may still be leaving the handler when the test ends.
  std::promise<void> entered;
  std::promise<void> leave;
  std::shared_future<void> left = leave.get_future().share();
  ServerEnd server;
  SlaveEnd end("ABC");
  end.slave->onMessage = [&](Msg* message) {
    if (message->GetObjType() != "HOLD") return;
    entered.set_value();
    left.wait();
  };
  ASSERT_EQ(end.Connect(), 1);
  const std::string F = FullName("ABC");
  std::future<int> result = std::async(std::launch::async, [&] { return server.Send(F, "HOLD", "1", "X"); });
  entered.get_future().wait();
  Sender* connection = server.transport->FindSender(F);
  ASSERT_NE(connection, nullptr);
  dynamic_cast<MMF*>(connection)->Close();
  connection->Release();
  EXPECT_EQ(result.get(), 0);
  leave.set_value();
}

// The mailbox's reading thread, stopped between two reads by the test.
std::atomic<MMF*> g_stoppedMailbox{nullptr};
std::atomic<int> g_mailboxReads{0};
std::atomic<std::uint32_t> g_mailboxReader{0};

void StopMailboxAfterThisRead() {
  if (g_mailboxReads.fetch_add(1) != 0) return;
  g_mailboxReader.store(static_cast<std::uint32_t>(relio::test::CurrentThreadId()));
  g_stoppedMailbox.load()->Suspend();  // holds once this read is done, before the next one begins
}

// A close that begins while the mailbox's reader is between two reads: the reader's next pass takes no
// announcement, so the token stays with the writer's object (for the next core to read) and is never handed
// to handles already closed. The close is held inside its handle closes (another process holds the named
// objects' lock) while the reader goes on and an announcement waits.
TEST(MMFChannel, AMailboxCloseBetweenTwoReadsLosesNoToken) {
  platform::SetNamedObjectLockWait(60000);
  const std::string B = kId;
  auto announcement = [](const std::string& name) {
    const EventPtr running(new Event("SLAVE", FullName(name), "RUNNING"), false);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mmf::Serialize(running.get(), mmf::kViewSize, bytes, error)) << error;
    return bytes;
  };
  auto mailbox = std::make_unique<MMF>(Short());
  g_stoppedMailbox.store(mailbox.get());
  MMF::SetMailboxReadHook(&StopMailboxAfterThisRead);
  ASSERT_EQ(mailbox->OpenServer(kId, "", nullptr, mmf::kViewSize, mmf::kViewSize), 1);
  // A writer's handles, opened while the names can still be opened.
  HANDLE input = platform::OpenFileMappingA(platform::FILE_MAP_ALL_ACCESS, false, (B + mmf::kIn).c_str());
  HANDLE data = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, (B + mmf::kSlaveEvent).c_str());
  HANDLE token = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, (B + mmf::kSlaveNextEvent).c_str());
  ASSERT_TRUE(input != nullptr && data != nullptr && token != nullptr);
  auto announce = [&](const std::string& name) {
    ASSERT_EQ(platform::WaitForSingleObject(token, 5000), platform::WAIT_OBJECT_0);
    ASSERT_TRUE(mmf::CopyToView(input, mmf::kViewSize, announcement(name)));
    platform::SetEvent(data);
  };

  // The first announcement is read and acknowledged; then the reader holds before its next pass.
  announce("first");
  ASSERT_TRUE(WaitUntil([&] { return platform::PeekEvent(token); }, 10s)) << "never acknowledged";
  ASSERT_TRUE(relio::test::WaitUntilAsleep(g_mailboxReader.load()));
  {
    ObjectLockHolder holder;
    ASSERT_TRUE(holder.Held());
    relio::test::WaitPoint closing;
    std::thread closer([&] {
      closing.Reach();
      mailbox->Close();
    });
    EXPECT_TRUE(closing.WaitUntilBlocked()) << "the close did not wait for the named objects' lock";
    // The close has begun; a writer announces while the reader goes on.
    announce("second");
    mailbox->Resume();
    const std::uint32_t reader = g_mailboxReader.load();
    EXPECT_TRUE(WaitUntil(
        [&] { return g_mailboxReads.load() == 2 || relio::test::ThreadState(reader) == '\0'; }, 10s));
    holder.Release();
    closer.join();
  }
  mailbox.reset();
  EXPECT_EQ(g_mailboxReads.load(), 1) << "the reader took an announcement after the close began";
  EXPECT_TRUE(platform::PeekEvent(token) || platform::PeekEvent(data))
      << "the token is held by nobody: its acknowledgement went to closed handles";
  MMF::SetMailboxReadHook(nullptr);
  for (HANDLE handle : {input, data, token}) platform::CloseHandle(handle);
  platform::SetNamedObjectLockWait(5000);
}

// The core's objects for one slave, serving only the announcement: the slave's channel exists but nothing
// written on it is ever acknowledged.
class SilentCore {
 public:
  SilentCore(const std::string& fullName, bool answerAnnouncement) {
    const std::string B = kId;
    auto mapping = [&](const std::string& name) {
      handles_.push_back(platform::CreateFileMappingA(platform::INVALID_HANDLE_VALUE, nullptr,
                                                      platform::PAGE_READWRITE, 0, mmf::kViewSize,
                                                      name.c_str()));
    };
    auto event = [&](const std::string& name, bool initial) {
      handles_.push_back(platform::CreateEventA(nullptr, false, initial, name.c_str()));
      return handles_.back();
    };
    for (const std::string& suffix : {std::string(), fullName}) {
      mapping(B + mmf::kIn + suffix);
      mapping(B + mmf::kOut + suffix);
      event(B + mmf::kServerEvent + suffix, false);
      event(B + mmf::kServerNextEvent + suffix, true);
    }
    HANDLE announced = event(B + mmf::kSlaveEvent, false);
    HANDLE mailboxToken = event(B + mmf::kSlaveNextEvent, true);
    event(B + mmf::kSlaveEvent + fullName, false);
    event(B + mmf::kSlaveNextEvent + fullName, true);
    if (!answerAnnouncement) return;
    const std::string connected = B + mmf::kSlaveConnected + fullName;
    thread_ = std::thread([=] {
      if (platform::WaitForSingleObject(announced, 5000) != platform::WAIT_OBJECT_0) return;
      platform::SetEvent(mailboxToken);
      HANDLE connectedEvent = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, connected.c_str());
      platform::SetEvent(connectedEvent);
      platform::CloseHandle(connectedEvent);
    });
  }
  ~SilentCore() {
    if (thread_.joinable()) thread_.join();
    for (HANDLE handle : handles_) platform::CloseHandle(handle);
  }

 private:
  std::vector<HANDLE> handles_;
  std::thread thread_;
};

TEST(MMFChannel, SlaveSendsToACoreThatNeverAcknowledges) {
  SilentCore core(FullName("ABC"), true);
  SlaveEnd end("ABC", Short(200));
  ASSERT_EQ(end.transport->Connect("", Msg()), 1);
  auto* event = new Event("T", "1", "Y");
  // No acknowledgement: 0, the transport stays open; then the token does not come back: 0 and closed; then 0
  // at once.
  EXPECT_EQ(end.transport->Send(event), 0);
  EXPECT_EQ(end.transport->IsClosed(), 0);
  EXPECT_EQ(end.transport->Send(event), 0);
  EXPECT_EQ(end.transport->IsClosed(), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(end.transport->Send(event), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
  event->Release();
}

TEST(MMFChannel, SlaveSendWokenByACloseReportsNoSuccess) {
  SilentCore core(FullName("ABC"), true);
  SlaveEnd end("ABC", Short(5000));
  ASSERT_EQ(end.transport->Connect("", Msg()), 1);
  relio::test::WaitPoint sending;
  std::future<int> result = std::async(std::launch::async, [&] {
    auto* event = new Event("T", "1", "Y");
    sending.Reach();
    const int sent = end.transport->Send(event);
    event->Release();
    return sent;
  });
  // The core never acknowledges: the send sleeps waiting for it until the close wakes it.
  ASSERT_TRUE(sending.WaitUntilBlocked());
  end.transport->Close();
  EXPECT_EQ(result.get(), 0);
}

TEST(MMFChannel, StaleConnectedEventDoesNotLetAConnectPassEarly) {
  const std::string F = FullName("ABC");
  SilentCore core(F, false);
  // Left set by an earlier connection that the core still holds.
  HANDLE stale =
      platform::CreateEventA(nullptr, true, true, (std::string(kId) + mmf::kSlaveConnected + F).c_str());
  mmf::Timeouts timeouts = Short(100);
  timeouts.connected = 200;
  SlaveEnd end("ABC", timeouts);
  EXPECT_EQ(end.transport->Connect("", Msg()), 0);
  platform::CloseHandle(stale);
}

TEST(MMFChannel, AnAnswerGivenBeforeTheAnnouncementTookTheTokenIsNotTakenForIt) {
  // A mailbox made here, its token held: the slave's announcement waits for it.
  const std::string B = kId;
  const std::string F = FullName("ABC");
  std::vector<HANDLE> mailbox;
  for (const char* part : {mmf::kIn, mmf::kOut}) {
    mailbox.push_back(platform::CreateFileMappingA(platform::INVALID_HANDLE_VALUE, nullptr,
                                                   platform::PAGE_READWRITE, 0, mmf::kViewSize,
                                                   (B + part).c_str()));
  }
  HANDLE data = platform::CreateEventA(nullptr, false, false, (B + mmf::kSlaveEvent).c_str());
  HANDLE token = platform::CreateEventA(nullptr, false, false, (B + mmf::kSlaveNextEvent).c_str());
  mailbox.insert(mailbox.end(), {data, token});
  SlaveEnd end("ABC");
  relio::test::WaitPoint announcing;
  std::future<int> connect = std::async(std::launch::async, [&] {
    announcing.Reach();
    return end.transport->Connect("", Msg());
  });
  ASSERT_TRUE(announcing.WaitUntilBlocked());
  // The core answers an earlier announcement of that name, then takes this one.
  HANDLE connected =
      platform::OpenEventA(platform::EVENT_ALL_ACCESS, false, (B + mmf::kSlaveConnected + F).c_str());
  ASSERT_NE(connected, nullptr);
  platform::SetEvent(connected);
  platform::SetEvent(token);
  ASSERT_EQ(platform::WaitForSingleObject(data, 5000), platform::WAIT_OBJECT_0);
  platform::SetEvent(token);
  // The slave waits for the answer to this announcement; it had no channel to open yet.
  ASSERT_TRUE(relio::test::WaitUntilAsleep(announcing.ThreadId()));
  ASSERT_NE(connect.wait_for(0s), std::future_status::ready) << "the earlier answer was taken for this one";
  auto* connection = new MMF(B, F, nullptr, mmf::kViewSize, mmf::kViewSize, Short());
  EXPECT_EQ(connect.get(), 1);
  end.transport->Close();
  connection->Release();
  platform::CloseHandle(connected);
  for (HANDLE handle : mailbox) platform::CloseHandle(handle);
}

TEST(MMFChannel, DisconnectedRemovesOnlyItsOwnConnection) {
  ServerEnd server;
  SlaveEnd a("A");
  SlaveEnd b("B");
  ASSERT_EQ(a.Connect(), 1);
  ASSERT_EQ(b.Connect(), 1);
  auto* forged = new Event("SLAVE", FullName("B"), "DISCONNECTED");
  EXPECT_EQ(a.slave->SendLocked(forged), 1);
  forged->Release();
  ASSERT_TRUE(server.receiver.record.WaitFor("SLAVE", FullName("B"), "DISCONNECTED"));
  EXPECT_EQ(server.transport->IsConnected(kId, FullName("B")), 1);
  EXPECT_EQ(server.transport->IsConnected(kId, FullName("A")), 0);
  EXPECT_EQ(server.Send(FullName("B"), "T", "1", "Y"), 1);
}

TEST(MMFChannel, AnnouncementWithoutAFullNameIsRefused) {
  // A poll period long enough that a connection opened for the empty name would still be there at the end.
  mmf::Timeouts timeouts = Short();
  timeouts.poll = 5000;
  ServerEnd server(timeouts);
  const std::string B = kId;
  auto* running = new Event("SLAVE", "", "RUNNING");
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(mmf::Serialize(running, mmf::kViewSize, bytes, error));
  running->Release();
  HandOverBytes(B + mmf::kIn, B + mmf::kSlaveNextEvent, B + mmf::kSlaveEvent, bytes);
  // The mailbox handles announcements in order: once a slave that announced itself after it is connected,
  // the empty name was refused. (A connection nobody registers on is dropped after a poll period: waiting to
  // see a forged name's come and go would miss it on a busy machine.)
  SlaveEnd after("Z");
  ASSERT_EQ(after.Connect(), 1);
  ServerTransport::SlaveList slaves;
  EXPECT_EQ(server.transport->GetSlaves(slaves), 1);
  EXPECT_EQ(server.transport->IsConnected(kId, FullName("Z")), 1);
  EXPECT_EQ(server.transport->IsConnected(kId, ""), 0);
}

TEST(MMFChannel, EmptyFullNameIsRefusedByTheSlave) {
  // An empty computer name and an empty slave name give an empty full name, which would name the slave's own
  // objects like the mailbox.
  ::setenv("VANTOREL_COMPUTER_NAME", "", 1);
  ServerEnd server;
  SlaveEnd end("");
  ::unsetenv("VANTOREL_COMPUTER_NAME");
  ASSERT_EQ(end.slave->GetFullName(), "");
  EXPECT_EQ(end.Connect(), 0);
  ServerTransport::SlaveList slaves;
  EXPECT_EQ(server.transport->GetSlaves(slaves), 0);
  // The slave opened nothing of its own: no connected event under the mailbox's name.
  HANDLE connected = platform::OpenEventA(platform::EVENT_ALL_ACCESS, false,
                                          (std::string(kId) + mmf::kSlaveConnected).c_str());
  EXPECT_EQ(connected, nullptr);
  if (connected != nullptr) platform::CloseHandle(connected);
}

TEST(MMFChannel, SlaveThatStopsReadingIsReportedDisconnected) {
  std::promise<void> leave;
  std::shared_future<void> left = leave.get_future().share();
  ServerEnd server(Short(200));
  SlaveEnd end("ABC");
  end.slave->onMessage = [&](Msg* message) {
    if (message->GetObjType() == "HOLD") left.wait();
  };
  ASSERT_EQ(end.Connect(), 1);
  const std::string F = FullName("ABC");
  EXPECT_EQ(server.Send(F, "HOLD", "1", "X"), 0) << "no acknowledgement in time";
  EXPECT_EQ(server.transport->IsConnected(kId, F), 1);
  EXPECT_EQ(server.Send(F, "T", "2", "X"), 0) << "the token did not come back";
  EXPECT_TRUE(server.receiver.record.WaitFor("SLAVE", F, "DISCONNECTED"));
  EXPECT_EQ(server.transport->IsConnected(kId, F), 0);
  leave.set_value();
}

// A connection that drops itself on a "DISCONNECTED" is out of the table while it hands the event on; the
// server's end must still wait for that delivery, or the connection's thread goes on in a freed listener.
TEST(MMFChannel, ServerEndWaitsForADisconnectionStillBeingDelivered) {
  std::promise<void> entered;
  std::promise<void> leave;
  std::shared_future<void> left = leave.get_future().share();
  class HoldingReceiver : public Receiver {
   public:
    HoldingReceiver(std::promise<void>& entered, std::shared_future<void> left)
        : entered_(entered), left_(std::move(left)) {}
    void OnReceive(CNetObject* object) override {
      if (AsMsg(object)->GetAction() != "DISCONNECTED") return;
      entered_.set_value();
      left_.wait();
    }

   private:
    std::promise<void>& entered_;
    std::shared_future<void> left_;
  } receiver(entered, left);
  auto* transport = new ServerTransportMMF(mmf::kViewSize, mmf::kViewSize, Short());
  transport->SetReceiver(&receiver);
  transport->Listen(kId);
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);
  end.slave->Close(1);
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  std::future<void> ended = std::async(std::launch::async, [transport] { delete transport; });
  EXPECT_EQ(ended.wait_for(200ms), std::future_status::timeout) << "ended during the delivery";
  leave.set_value();
  ended.get();
}

// Closing the slave while objects flow both ways: every send ends (succeeded or 0), nothing is delivered
// after the close, and the sanitizer builds see no race or use after free. Then the same name connects again.
TEST(MMFChannel, CloseWhileTrafficFlowsBothWays) {
  ServerEnd server;
  const std::string F = FullName("ABC");
  for (int round = 0; round < 10; ++round) {
    SlaveEnd end("ABC");
    ASSERT_EQ(end.Connect(), 1) << round;
    std::atomic<bool> stop{false};
    std::thread toSlave([&] {
      for (int i = 0; !stop.load(); ++i) server.Send(F, "B", std::to_string(i), "X");
    });
    std::thread toServer([&] {
      for (int i = 0; !stop.load(); ++i) end.Send("T", std::to_string(i), "Y");
    });
    EXPECT_TRUE(WaitUntil([&] { return end.slave->record.Bursts() > 0; })) << round;
    end.slave->Close(round % 2);
    const long delivered = end.slave->record.Bursts();
    // Every send still under way when the slave closed has ended since.
    stop = true;
    toSlave.join();
    toServer.join();
    EXPECT_EQ(end.slave->record.Bursts(), delivered) << "nothing reaches a closed Slave";
  }
  SlaveEnd last("ABC");
  EXPECT_EQ(last.Connect(), 1);
  EXPECT_EQ(server.Send(F, "T", "1", "Y"), 1);
}

// Another process holds the named objects' lock past its bound while the server opens its mailbox: the
// listen reports the failure and keeps nothing, and the next listen opens the mailbox the slaves reach.
TEST(MMFServer, AMailboxThatCannotBeOpenedIsReportedAndTheNextListenOpensIt) {
  RecordingReceiver receiver;
  ServerTransportMMF transport(mmf::kViewSize, mmf::kViewSize, Short());
  transport.SetReceiver(&receiver);
  {
    ObjectLockHolder stall;
    ASSERT_TRUE(stall.Held());
    platform::SetNamedObjectLockWait(100);
    EXPECT_EQ(transport.Listen(kId), 0);
    platform::SetNamedObjectLockWait(5000);
  }
  EXPECT_EQ(transport.Listen(kId), 1);
  SlaveEnd slave("heard");
  EXPECT_EQ(slave.Connect(), 1);
  EXPECT_TRUE(receiver.record.WaitFor("SLAVE", FullName("heard"), "CONNECTED"));
  EXPECT_EQ(transport.Listen(kId), 1);
}

TEST(MMFServer, ListenTwiceOpensOneMailboxAndDisconnectChangesNothing) {
  ServerEnd server;
  EXPECT_EQ(server.transport->Listen(kId), 1);
  SlaveEnd end("ABC");
  ASSERT_EQ(end.Connect(), 1);
  const std::string F = FullName("ABC");
  ServerTransport::EndpointList endpoints;
  EXPECT_EQ(server.transport->Disconnect(F, endpoints), 0);
  EXPECT_EQ(server.transport->Disconnect(kId, F), 0);
  EXPECT_EQ(server.transport->IsConnected(kId, F), 1);
  ServerTransport::SlaveList slaves;
  EXPECT_EQ(server.transport->GetSlaves("9999", slaves), 0);
  EXPECT_EQ(server.transport->GetSlaves(slaves), 1);
  EXPECT_EQ(slaves[0].GetObjId(), F);
  Sender* sender = server.transport->FindSender(F);
  ASSERT_NE(sender, nullptr);
  sender->Release();
  EXPECT_EQ(server.transport->FindSender("nobody"), nullptr);
}

}  // namespace
