// The slave's TCP transport against the server end: the route table, aborted connects, the loss and
// reconnect across a killed core process, and the unregistration on an own-side close.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

#include <platform/kernel_objects.h>

#include "LogCapture.h"
#include "gate.h"
#include "messaging/BackgroundRelease.h"
#include "messaging/Event.h"
#include "messaging/RasController.h"
#include "messaging/Reader.h"
#include "messaging/ServerTransportSocket.h"
#include "messaging/Slave.h"
#include "messaging/Socket.h"
#include "messaging/TransportSocket.h"
#include "net_support.h"
#include "peer_process.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::WaitUntil;

struct RegistryValue {
  std::string subKey;
  std::string name;
  std::string value;  // "$MAIN" and "$RAS" stand for the test's ports
};

struct RouteCase {
  std::string name;
  std::string address;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<RegistryValue> registry;
  std::string rasAnswer;
  bool mainListens;
  int result;
  int rasRegistrations;
  int failureLines;
  std::string threadName;  // "" when not checked
  std::string failureText = "";
};

// A Slave with one TCP transport, closed and released at the end.
struct TcpSlave {
  explicit TcpSlave(const std::string& name, Receiver* owner = nullptr) : slave(new Slave(name, owner, 0)) {
    const TransportPtr held = NewTransport<TransportSocket>();
    transport = static_cast<TransportSocket*>(held.get());  // valid while the Slave holds it
    slave->AddTransport(held, "1204");
  }
  ~TcpSlave() {
    slave->Close(1);
    slave->Release();
  }
  int Connect(const std::string& address,
              const std::vector<std::pair<std::string, std::string>>& params = {}) {
    Msg message("", "", "");
    message.SetParam("SOCKET", address);
    for (const auto& [name, value] : params) message.SetParam(name, value);
    return slave->ConnectWith(&message, 10000);
  }
  std::string ReaderName() const {
    Reader* reader = transport->GetReader();
    if (reader == nullptr) return "";
    std::string name = reader->GetName();
    static_cast<ReaderReceiverPart*>(reader)->Release();
    return name;
  }

  Slave* slave;
  TransportSocket* transport;
};

class TcpTransport : public NetTest {
 protected:
  // A server end on the case's port, handing on to `serverReceiver`, with a flush period longer than the
  // case: what a slave sends reaches it only through the flush of a close.
  void StartCoreOnlyAFlushReaches() {
    SetRootValue("FLUSH_TIMER_TIMEOUT", "600000");
    MapPort("21204", reserved.port());
    server = std::make_unique<ServerTransportSocket>();
    server->SetReceiver(&serverReceiver);
    ASSERT_EQ(server->Listen("1204"), 1);
  }
  void TearDown() override {
    if (server) server->SetReceiver(nullptr);
    server.reset();
  }

  relio::test::ReservedPort reserved;
  RecordingReceiver serverReceiver;
  std::unique_ptr<ServerTransportSocket> server;  // goes before its receiver
};

TEST_F(TcpTransport, RouteTable) {
  const RasTimings timings({2000, 0, 5000});
  // The remote-access program counts as running: the controller only connects to the server played here.
  const NamedEvent rasRunning(CRasController::kProgramEvent);
  const std::vector<RouteCase> cases = {
      {"dotted address", "127.0.0.1", {}, {}, "", true, 1, 0, 0, "Reader::127.0.0.1:21204"},
      {"base port not a number: the id alone",
       "127.0.0.1",
       {},
       {{"", "OVC", "abc"}, {"ChangePort", "1204", "$MAIN"}},
       "",
       true,
       1,
       0,
       0,
       "Reader::127.0.0.1:1204"},
      {"dotless without an alias: no connect", "hostd", {}, {}, "", true, 0, 0, 0, ""},
      {"dotless with an alias",
       "hoste",
       {},
       {{"DNS", "hoste", "127.0.0.1"}},
       "",
       true,
       1,
       0,
       0,
       "Reader::127.0.0.1:21204"},
      {"three connect calls to a closed port: one line",
       "127.0.0.1",
       {},
       {{"", "CONNECT_ATTEMPTS", "3"}},
       "",
       false,
       0,
       0,
       1,
       ""},
      {"port outside 1..65535 refused",
       "127.0.0.1",
       {},
       {{"ChangePort", "21204", "70000"}},
       "",
       false,
       0,
       0,
       1,
       "",
       ":70000. Error: 22."},
      {"remote access first, online",
       "127.0.0.1",
       {{"connection", "dial"}},
       {},
       "ONLINE",
       true,
       1,
       1,
       0,
       "Reader::127.0.0.1:21204"},
      {"remote access first, error: no plain attempt",
       "127.0.0.1",
       {{"connection", "dial"}},
       {},
       "ERROR",
       true,
       0,
       1,
       0,
       ""},
      {"remote access first, no answer within the bound",
       "127.0.0.1",
       {{"connection", "dial"}},
       {},
       "silent",
       true,
       0,
       1,
       0,
       ""},
      {"remote-access key: a plain attempt, then remote access",
       "hostk",
       {},
       {{"DNS", "hostk", "127.0.0.1"}, {"RAS\\hostk", "Other", "x"}},
       "ERROR",
       false,
       0,
       1,
       1,
       ""},
      {"noras 1: a plain attempt first",
       "hostm",
       {{"noras", "1"}},
       {{"DNS", "hostm", "127.0.0.1"}, {"RAS\\hostm", "LANFirst", "0"}},
       "ONLINE",
       true,
       1,
       0,
       0,
       ""},
      {"LANFirst 0: remote access only",
       "hostm",
       {},
       {{"DNS", "hostm", "127.0.0.1"}, {"RAS\\hostm", "LANFirst", "0"}},
       "ONLINE",
       true,
       1,
       1,
       0,
       ""},
      {"dotless core address with a remote-access key: one controller",
       "127.0.0.1",
       {{"connection", "dial"}},
       {{"", "Core IP Address", "hostn"}, {"DNS", "hostn", "127.0.0.1"}, {"RAS\\hostn", "LANFirst", "0"}},
       "ONLINE",
       true,
       1,
       1,
       0,
       ""},
  };
  for (const RouteCase& item : cases) {
    SCOPED_TRACE(item.name);
    // No table case sees the values of another.
    const relio::test::RegistrySnapshot registry;
    const relio::test::ReservedPort reservedMain;
    const relio::test::ReservedPort reservedRas;
    const int mainPort = reservedMain.port();
    const int rasPort = reservedRas.port();
    MapPort("21204", mainPort);
    MapPort("21099", rasPort);
    for (const RegistryValue& value : item.registry) {
      const std::string text = value.value == "$MAIN"  ? std::to_string(mainPort)
                               : value.value == "$RAS" ? std::to_string(rasPort)
                                                       : value.value;
      SetValue(value.subKey, value.name, text);
    }
    relio::test::LogCapture log;
    RecordingReceiver core;
    std::unique_ptr<ServerTransportSocket> main;
    if (item.mainListens) {
      main = std::make_unique<ServerTransportSocket>();
      main->SetReceiver(&core);
      main->Listen("1204");
    }
    SetRootValue("OVC", "");  // the remote-access port stays at its default mapping
    auto ras = std::make_unique<ServerTransportSocket>();
    RasAnswerer answerer(*ras, item.rasAnswer);
    ras->SetReceiver(&answerer);
    ras->Listen("1099");
    for (const RegistryValue& value : item.registry) {
      if (value.name == "OVC") SetValue(value.subKey, value.name, value.value);
    }
    {
      TcpSlave slave("ROUTE");
      EXPECT_EQ(slave.Connect(item.address, item.params), item.result);
      if (!item.threadName.empty()) {
        EXPECT_EQ(slave.ReaderName(), item.threadName);
      }
      if (item.result == 1) {
        ASSERT_TRUE(core.WaitForCount(1));
        EXPECT_EQ(GetParam(core.Messages()[0], "SOCKET"), qivmisc::GetHostAddress());
      } else {
        EXPECT_EQ(core.Count(), 0u);
      }
      EXPECT_EQ(answerer.registrations.load(), item.rasRegistrations);
      EXPECT_EQ(log.Count("[TRANSPORT][SOCKET] Failed to connect to"), item.failureLines);
      if (!item.failureText.empty()) {
        EXPECT_EQ(log.Count(item.failureText), 1);
      }
      EXPECT_GE(log.Count("TS: connecting " + item.address), 1);
    }
    // Servers go before their receivers: their connections' threads may still be calling them.
    ras.reset();
    main.reset();
  }
}

TEST_F(TcpTransport, ADisconnectDuringAConnectEndsItAndNoLaterCallConnects) {
  // A listener whose accept queue is full gets no answer: the connect waits until it is aborted.
  const SilentListener silent;
  MapPort("21204", silent.port());
  SetRootValue("CONNECT_ATTEMPTS", "3");
  SetRootValue("CONNECT_TIMEOUT", "600000");
  TcpSlave slave("ABORT");
  std::atomic<int> result{-1};
  std::atomic<pid_t> connectingThread{0};
  std::thread connecting([&] {
    connectingThread.store(relio::test::CurrentThreadId());
    result.store(slave.Connect("127.0.0.1"));
  });
  // Disconnects once the connect waits for the answer that never comes.
  EXPECT_TRUE(WaitUntil([&] { return slave.transport->IsConnecting(); }) &&
              WaitUntilPolling(connectingThread.load()));
  slave.slave->Disconnect(0);
  connecting.join();  // with calls left, a connect not marked aborted would wait here for ten minutes
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(slave.slave->IsConnected(), 0);
}

TEST_F(TcpTransport, AnOwnSideCloseDeliversTheUnregistration) {
  StartCoreOnlyAFlushReaches();
  {
    TcpSlave slave("[slave_id:CLOSING]");
    ASSERT_EQ(slave.Connect("127.0.0.1"), 1);
  }
  // Registration and unregistration were both still buffered when the slave closed.
  ASSERT_TRUE(serverReceiver.WaitForCount(2));
  const Msg last = serverReceiver.Messages()[1];
  EXPECT_EQ(last.GetAction(), "DISCONNECTED");
  EXPECT_EQ(last.GetObjId(), "CLOSING");
  EXPECT_EQ(GetParam(last, "abnormal"), "");
}

TEST_F(TcpTransport, ReleasingTheReaderAsynchronouslyClosesItsConnectionByItsOwnSide) {
  StartCoreOnlyAFlushReaches();
  {
    TcpSlave slave("[slave_id:ASYNC]");
    ASSERT_EQ(slave.Connect("127.0.0.1"), 1);
    EXPECT_EQ(slave.transport->ReleaseReaderAsync(), 1);
    EXPECT_EQ(slave.transport->GetReader(), nullptr);
    EXPECT_EQ(slave.transport->ReleaseReaderAsync(), 0);
    // The reader's close flushed what was buffered, then ended the connection: the core sees the
    // registration, then the loss of a connection that never unregistered.
    ASSERT_TRUE(serverReceiver.WaitForCount(2));
  }
  const std::vector<Msg> seen = serverReceiver.Messages();
  EXPECT_EQ(seen[0].GetAction(), "CONNECTED");
  EXPECT_EQ(seen[1].GetAction(), "DISCONNECTED");
  EXPECT_EQ(seen[1].GetObjId(), "ASYNC");
  EXPECT_EQ(GetParam(seen[1], "abnormal"), "1");
}

TEST_F(TcpTransport, AfterAnAsynchronousReleaseTheSlaveIsDisconnectedAndConnectsAgain) {
  MapPort("21204", reserved.port());
  server = std::make_unique<ServerTransportSocket>();
  server->SetReceiver(&serverReceiver);
  ASSERT_EQ(server->Listen("1204"), 1);
  auto registrations = [&] {
    int count = 0;
    for (const Msg& message : serverReceiver.Messages()) count += message.GetAction() == "CONNECTED" ? 1 : 0;
    return count;
  };
  RecordingReceiver owner;
  TcpSlave slave("[slave_id:AGAIN]", &owner);
  ASSERT_EQ(slave.Connect("127.0.0.1"), 1);
  ASSERT_TRUE(WaitUntil([&] { return registrations() == 1; }));
  // The test keeps the first reader, as a reader's late loss report would find it.
  const ReaderReceiverPtr first(slave.transport->GetReader(), false);
  ASSERT_TRUE(first);

  ASSERT_EQ(slave.transport->ReleaseReaderAsync(), 1);
  // The Slave learnt at once that its transport has no connection: sends fail, the owner heard of the loss,
  // and a connect (as the owner's reconnection makes) connects and registers again.
  EXPECT_EQ(slave.slave->IsConnected(), 0);
  EXPECT_EQ(slave.slave->IsLost(), 1);
  EXPECT_EQ(owner.Losses(), 1);
  Event tick("SENSOR", "1", "TICK");
  EXPECT_EQ(slave.slave->Send(&tick), 0);
  ASSERT_EQ(slave.slave->Connect(nullptr, 10000), 1);
  EXPECT_TRUE(WaitUntil([&] { return registrations() == 2; }));

  // The released reader's stream failing late does not drop the connection that came after it.
  first->OnDisconnected();
  EXPECT_EQ(slave.slave->IsConnected(), 1);
  EXPECT_EQ(owner.Losses(), 1);
  ASSERT_EQ(slave.slave->Send(&tick), 1);
  EXPECT_TRUE(WaitUntil([&] { return serverReceiver.Messages().back().GetObjType() == "SENSOR"; }));
}

// The wait the process's exit makes for releases under way is bounded: it reports a time-out while one is
// held, and success once it ended.
TEST(BackgroundReleaseWait, TimesOutWhileAReleaseIsHeldAndSucceedsOnceItEnded) {
  ASSERT_TRUE(BackgroundRelease::WaitForAll(std::chrono::seconds(30)));  // those of earlier cases
  relio::test::Gate gate;
  std::atomic<bool> released{false};
  BackgroundRelease::Run([&] {
    gate.Hold();
    released.store(true);
  });
  ASSERT_TRUE(gate.WaitUntilHeld());
  EXPECT_EQ(BackgroundRelease::InProgress(), 1);
  EXPECT_FALSE(BackgroundRelease::WaitForAll(std::chrono::milliseconds(50)));
  gate.Open();
  EXPECT_TRUE(BackgroundRelease::WaitForAll(std::chrono::seconds(30)));
  EXPECT_TRUE(released.load());
  EXPECT_EQ(BackgroundRelease::InProgress(), 0);
}

// What a slave sent before the release reaches the core though its process ends right after the call. The
// flush period is longer than the case: only the release's close can send it. Several processes at once,
// since a lost race shows only now and then.
TEST_F(TcpTransport, WhatWasSentBeforeAnAsynchronousReleaseReachesTheCoreWhenTheProcessEndsAtOnce) {
  constexpr int kProcesses = 6;
  constexpr int kTicks = 10;
  StartCoreOnlyAFlushReaches();
  std::vector<std::unique_ptr<PeerProcess>> peers;
  for (int i = 0; i < kProcesses; ++i) {
    peers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{
        TCP_PEER_PATH, "release", "REL" + std::to_string(i), std::to_string(kTicks)}));
  }
  // Finish tells a peer to end through its input; these end by themselves, so that write finds no reader.
  ::signal(SIGPIPE, SIG_IGN);
  for (auto& peer : peers) EXPECT_EQ(peer->Finish(), 0);
  // Each: its registration, its events, and the server's own notice of the connection's end.
  ASSERT_TRUE(serverReceiver.WaitForCount(kProcesses * (kTicks + 2)));
  for (int i = 0; i < kProcesses; ++i) {
    const std::string id = "REL" + std::to_string(i);
    SCOPED_TRACE(id);
    std::vector<std::string> seen;
    for (const Msg& message : serverReceiver.Messages()) {
      const std::string slaveId = GetParam(message, "slave_id");
      if (slaveId != id && message.GetObjId() != id) continue;
      seen.push_back(message.GetAction() + (message.GetAction() == "TICK" ? GetParam(message, "seq") : ""));
    }
    std::vector<std::string> expected = {"CONNECTED"};
    for (int tick = 0; tick < kTicks; ++tick) expected.push_back("TICK" + std::to_string(tick));
    expected.push_back("DISCONNECTED");
    EXPECT_EQ(seen, expected);
  }
}

// The core is a process of its own; the port stays reserved for the core started again.
TEST_F(TcpTransport, AKilledCoreIsReportedAndARestartedOneTakesTheSlaveBack) {
  const int port = reserved.port();
  MapPort("21204", port);
  auto core = std::make_unique<PeerProcess>(std::vector<std::string>{TEST_CORE_PATH, "echo"});
  ASSERT_EQ(core->WaitFor("READY"), "READY " + std::to_string(port));

  RecordingReceiver owner;
  TcpSlave slave("[slave_id:KILLED]", &owner);
  ASSERT_EQ(slave.Connect("127.0.0.1"), 1);
  const std::string connected = core->WaitFor("CONNECTED");
  ASSERT_FALSE(connected.empty());
  EXPECT_EQ(connected, "CONNECTED KILLED");
  Event tick("SENSOR", "1", "TICK");
  tick.SetParam("seq", "0");
  ASSERT_EQ(slave.slave->Send(&tick), 1);
  ASSERT_TRUE(owner.WaitForCount(1));
  EXPECT_EQ(owner.Texts()[0], "TICK|1|ACK|_TRANSPORT_ID<>,seq<0>");

  core->Kill();
  ASSERT_TRUE(owner.WaitForLoss());
  ASSERT_TRUE(WaitUntil([&] { return slave.slave->IsConnected() == 0; }));

  core = std::make_unique<PeerProcess>(std::vector<std::string>{TEST_CORE_PATH, "echo"});
  ASSERT_FALSE(core->WaitFor("READY").empty());
  ASSERT_EQ(slave.slave->Connect(nullptr, 10000), 1);
  ASSERT_FALSE(core->WaitFor("CONNECTED").empty());
  slave.slave->Close(1);
  const std::string unregistered = core->WaitFor("UNREG");
  ASSERT_FALSE(unregistered.empty());
  EXPECT_EQ(unregistered, "UNREG KILLED 0 1");
}

}  // namespace
