// The TCP server end against raw client channels: the registration rules, re-keying by slave id, the
// server-made "DISCONNECTED", sends by slave id, and the endpoint's port.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <platform/computer_name.h>

#include "LogCapture.h"
#include "messaging/Event.h"
#include "messaging/NetSocket.h"
#include "messaging/React.h"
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

std::string ComputerName() {
  std::string name;
  platform::GetComputerNameA(name, 255);
  return name;
}

std::string Cased(std::string text, bool upper) {
  std::transform(text.begin(), text.end(), text.begin(), [upper](unsigned char c) {
    return static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
  });
  return text;
}

// A client end made of a bare channel, so the test chooses exactly what it sends.
struct RawSlave {
  explicit RawSlave(int port) {
    channel.SetReceiver(&receiver);
    connected = channel.Connect("127.0.0.1", port) != 0;
    if (connected) reading = std::make_unique<ReadLoop>(channel);
  }
  ~RawSlave() {
    channel.Disconnect(NetTransport::kClosingOwnSide);
    reading.reset();
  }
  void Register(const std::string& id, const std::string& version, const std::string& module) {
    Event event("SLAVE", id, "CONNECTED");
    if (!version.empty()) event.SetParam("version", version);
    if (!module.empty()) event.SetParam("module", module);
    event.SetParam("TRANSPORT_ID", "1204");
    event.SetParam("SOCKET", "10.1.2.3");
    channel.Send(&event);
  }
  void Unregister(const std::string& id) {
    Event event("SLAVE", id, "DISCONNECTED");
    channel.Send(&event);
  }
  void Drop() { channel.Disconnect(0); }

  RecordingReceiver receiver;
  NetSocket channel;
  bool connected = false;
  std::unique_ptr<ReadLoop> reading;
};

class TcpServer : public ServerTest {
 protected:
  void SetUp() override { StartServer(); }
};

// The server's connection threads: one per connection it holds; the thread of a connection that ended
// hands on nothing more once it is gone.
std::size_t ServerConnectionThreads() {
  return relio::test::ThreadsNamed("Reader:").size();
}

struct Step {
  enum Kind { reg, unreg, drop } kind;
  int connection;
  std::string id;
  std::string version = "1,0,0,0";
  std::string module = "relio.run";
};

struct RuleCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> seen;  // what the attached receiver sees, in order
  std::vector<bool> open;         // each connection's state at the end
  std::string registered;         // the slave id the endpoint then knows ("" none)
  int sendReaches;                // the connection a send to that id reaches (-1 none)
  int warnings;                   // "Two readers" lines
};

TEST_F(TcpServer, RegistrationRules) {
  const std::string host = ComputerName();
  const std::vector<RuleCase> cases = {
      {"version 4,7 refused", {{Step::reg, 0, "H.A", "4,7,0,0"}}, {}, {false}, "", -1, 0},
      {"version 4 alone refused", {{Step::reg, 0, "H.A", "4"}}, {}, {false}, "", -1, 0},
      {"version 4,8 accepted", {{Step::reg, 0, "H.A", "4,8,0,0"}}, {"CONNECTED H.A"}, {true}, "H.A", 0, 0},
      {"no version accepted", {{Step::reg, 0, "H.A", ""}}, {"CONNECTED H.A"}, {true}, "H.A", 0, 0},
      {"computer name with the core module, other case",
       {{Step::reg, 0, Cased(host, true), "1,0,0,0", "VANTOREL.EXE"}},
       {},
       {false},
       "",
       -1,
       0},
      {"computer name with the other core module",
       {{Step::reg, 0, Cased(host, false), "1,0,0,0", "Pellandor.Exe"}},
       {},
       {false},
       "",
       -1,
       0},
      {"computer name with another module accepted",
       {{Step::reg, 0, host, "1,0,0,0", "relio.run"}},
       {"CONNECTED " + host},
       {true},
       host,
       0,
       0},
      {"one slave id on two connections",
       {{Step::reg, 0, "H.A"}, {Step::reg, 1, "H.A"}},
       {"CONNECTED H.A", "CONNECTED H.A"},
       {false, true},
       "H.A",
       1,
       1},
      {"a drop without unregistration",
       {{Step::reg, 0, "H.A"}, {Step::drop, 0, ""}},
       {"CONNECTED H.A", "DISCONNECTED H.A abnormal"},
       {false},
       "",
       -1,
       0},
      {"the slave's own unregistration",
       {{Step::reg, 0, "H.A"}, {Step::unreg, 0, "H.A"}},
       {"CONNECTED H.A", "DISCONNECTED H.A"},
       {false},
       "",
       -1,
       0},
      {"another connection cannot unregister a slave",
       {{Step::reg, 0, "H.A"}, {Step::reg, 1, "H.B"}, {Step::unreg, 1, "H.A"}},
       {"CONNECTED H.A", "CONNECTED H.B", "DISCONNECTED H.A"},
       {true, false},
       "H.A",
       0,
       0},
  };
  for (const RuleCase& item : cases) {
    SCOPED_TRACE(item.name);
    relio::test::LogCapture log;
    StartServer();
    std::vector<std::unique_ptr<RawSlave>> slaves;
    for (const Step& step : item.steps) {
      while (static_cast<int>(slaves.size()) <= step.connection) {
        slaves.push_back(std::make_unique<RawSlave>(port));
        ASSERT_TRUE(slaves.back()->connected);
      }
      RawSlave& slave = *slaves[static_cast<std::size_t>(step.connection)];
      const std::size_t before = receiver->Count();
      if (step.kind == Step::reg) slave.Register(step.id, step.version, step.module);
      if (step.kind == Step::unreg) slave.Unregister(step.id);
      if (step.kind == Step::drop) slave.Drop();
      // Each step is handled before the next one starts: something is handed on or the connection ends.
      ASSERT_TRUE(WaitUntil([&] { return receiver->Count() > before || slave.receiver.Losses() > 0; }));
    }
    for (std::size_t i = 0; i < slaves.size(); ++i) {
      if (!item.open[i] && item.steps.back().kind != Step::drop) {
        EXPECT_TRUE(slaves[i]->receiver.WaitForLoss()) << "connection " << i;
      }
    }
    // A connection may end before what it delivered last is handed on: wait for as much as expected, then
    // until the server's thread of every connection that ended has gone too, after which nothing more can
    // come from it.
    WaitUntil([&] { return Seen().size() >= item.seen.size(); });
    const auto open = static_cast<std::size_t>(std::count(item.open.begin(), item.open.end(), true));
    EXPECT_TRUE(WaitUntil([&] { return ServerConnectionThreads() == open; }));
    EXPECT_EQ(Seen(), item.seen);
    for (std::size_t i = 0; i < slaves.size(); ++i) {
      EXPECT_EQ(slaves[i]->receiver.Losses() == 0 && slaves[i]->channel.IsOpen() != 0, item.open[i])
          << "connection " << i;
    }
    EXPECT_EQ(log.Count("binded to the same slaveId="), item.warnings);
    ServerTransport::SlaveList list;
    server->GetSlaves(list);
    if (item.registered.empty()) {
      EXPECT_TRUE(list.empty());
    } else {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].GetObjId(), item.registered);
      EXPECT_EQ(server->IsConnected("1204", item.registered), 1);
      React react("DIGITAL_OUTPUT", "7", "ON");
      EXPECT_EQ(server->Send(&react, "1204", item.registered), 1);
      ASSERT_TRUE(slaves[static_cast<std::size_t>(item.sendReaches)]->receiver.WaitForCount(1));
      EXPECT_EQ(slaves[static_cast<std::size_t>(item.sendReaches)]->receiver.Texts().back(),
                "DIGITAL_OUTPUT|7|ON|");
    }
    for (const Msg& msg : receiver->Messages()) {
      if (GetParam(msg, "abnormal") == "1") {
        EXPECT_NE(GetParam(msg, "date"), "");
        EXPECT_NE(GetParam(msg, "time"), "");
      }
    }
  }
}

TEST_F(TcpServer, SlaveListAndDisconnectBySlaveId) {
  RawSlave slave(port);
  slave.Register("H.A", "1,0,0,0", "relio.run");
  ASSERT_TRUE(receiver->WaitForCount(1));
  // Every later message of the connection carries the registration's "TRANSPORT_ID".
  Event event("DIGITAL_INPUT", "3", "ON");
  slave.channel.Send(&event);
  ASSERT_TRUE(receiver->WaitForCount(2));
  EXPECT_EQ(receiver->Texts()[1], "DIGITAL_INPUT|3|ON|_TRANSPORT_ID<1204>");
  ServerTransport::SlaveList list;
  ASSERT_EQ(server->GetSlaves(list), 1);
  // Connected over a "127." address: the slave's own "SOCKET" stays.
  EXPECT_EQ(GetParam(list[0], "SOCKET"), "10.1.2.3");

  ServerTransport::EndpointList endpoints;
  EXPECT_EQ(server->Disconnect("H.B", endpoints), 0);
  EXPECT_EQ(server->Disconnect("H.A", endpoints), 1);
  EXPECT_EQ(endpoints, ServerTransport::EndpointList{1204});
  ASSERT_TRUE(receiver->WaitForCount(3));
  EXPECT_EQ(Seen().back(), "DISCONNECTED H.A abnormal");
  EXPECT_TRUE(slave.receiver.WaitForLoss());
  EXPECT_EQ(server->IsConnected("1204", "H.A"), 0);
  EXPECT_EQ(server->FindSender("H.A"), nullptr);
}

TEST_F(TcpServer, ListeningTwiceOpensOneEndpointAndEndpoint1111IsKeptByDisconnect) {
  EXPECT_EQ(server->Listen("1204"), 1);
  const relio::test::ReservedPort reservedOther;
  const int other = reservedOther.port();
  MapPort("21111", other);
  ASSERT_EQ(server->Listen("1111"), 1);
  ASSERT_EQ(server->GetEndpointPort("1111"), other);
  RawSlave slave(other);
  slave.Register("H.A", "1,0,0,0", "relio.run");
  ASSERT_TRUE(receiver->WaitForCount(1));
  ServerTransport::EndpointList endpoints;
  EXPECT_EQ(server->Disconnect("H.A", endpoints), 0);
  EXPECT_EQ(server->IsConnected("1111", "H.A"), 1);
  Sender* sender = server->FindSender("H.A", 1111);
  ASSERT_NE(sender, nullptr);
  sender->Release();
  EXPECT_EQ(server->Disconnect("1111", "H.A"), 1);
}

using TcpServerPort = NetTest;

TEST_F(TcpServerPort, BasePortFromTheRegistry) {
  // "OVC" 1000 and id 1204: port 2204, remapped to a port of the case's under ChangePort.
  SetRootValue("OVC", "1000");
  const relio::test::ReservedPort reserved;
  const int port = reserved.port();
  MapPort("2204", port);
  ServerTransportSocket server;
  EXPECT_EQ(server.GetBasePort(), 1000);
  ASSERT_EQ(server.Listen("1204"), 1);
  EXPECT_EQ(server.GetEndpointPort("1204"), port);
}

using TcpServerAccept = NetTest;

TEST_F(TcpServerAccept, FailuresThatPassAreRetriedAndTheEndpointStays) {
  const relio::test::ReservedPort reserved;
  const int port = reserved.port();
  MapPort("21204", port);
  PeerProcess core({TEST_CORE_PATH, "limited"});
  ASSERT_FALSE(core.WaitFor("LIMITED").empty());
  std::vector<pid_t> accepting;
  ASSERT_TRUE(WaitUntil([&] {
    accepting = relio::test::ThreadsNamed("SocketServer", core.pid());
    return accepting.size() == 1;
  }));
  // The core has no descriptor for the connection: its accepts fail (EMFILE) while the slave waits. The
  // accept thread only sleeps to back off after such a failure.
  RawSlave slave(port);
  ASSERT_TRUE(slave.connected);
  slave.Register("H.LIMITED", "1,0,0,0", "relio.run");
  EXPECT_TRUE(WaitUntil([&] { return relio::test::WaitOf(accepting[0], core.pid()) == ThreadWait::sleep; }));
  core.Write("x");
  EXPECT_EQ(core.WaitFor("CONNECTED", std::chrono::seconds(10)), "CONNECTED H.LIMITED");
}

// The ports this process listens on: its socket descriptors matched with the system's table of listening
// TCP sockets.
std::set<int> OwnListeningPorts() {
  std::set<std::string> inodes;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(folder)) {
      char target[128] = {};
      const std::string path = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
      const std::string link(target, length > 0 ? static_cast<std::size_t>(length) : 0);
      if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    ::closedir(folder);
  }
  std::set<int> ports;
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && inodes.count(inode) != 0)
      ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return ports;
}

TEST_F(TcpServerPort, APortSettingThatIsNoPortOpensNothing) {
  SetRootValue("OVC", "20000");
  for (const char* text : {"abc", "0", "-5", "70000"}) {
    SCOPED_TRACE(text);
    SetValue("ChangePort", "21204", text);
    const std::set<int> before = OwnListeningPorts();
    ServerTransportSocket server;
    EXPECT_EQ(server.Listen("1204"), 1);
    EXPECT_EQ(server.GetEndpointPort("1204"), 0);
    EXPECT_EQ(OwnListeningPorts(), before);
  }
}

TEST_F(TcpServer, ConnectionsBeyondTheBoundAreRefusedWithALogLine) {
  SetRootValue(SocketServer::kMaxConnectionsValue, "3");
  relio::test::LogCapture log;
  StartServer();
  std::vector<std::unique_ptr<RawSlave>> slaves;
  for (int i = 0; i < 3; ++i) {
    slaves.push_back(std::make_unique<RawSlave>(port));
    ASSERT_TRUE(slaves.back()->connected);
    slaves.back()->Register("H." + std::to_string(i), "1,0,0,0", "relio.run");
  }
  ASSERT_TRUE(WaitUntil([&] { return receiver->Count() == 3; }));
  // The fourth is closed as soon as it is accepted; the three go on.
  RawSlave extra(port);
  ASSERT_TRUE(extra.connected);
  EXPECT_TRUE(extra.receiver.WaitForLoss());
  EXPECT_EQ(log.Count("SS: refused connection on port " + std::to_string(port) + ": 3 connections open"), 1);
  for (const auto& slave : slaves) EXPECT_EQ(slave->receiver.Losses(), 0);
  // A place given up is taken again.
  slaves[0]->Unregister("H.0");
  ASSERT_TRUE(WaitUntil([&] { return receiver->Count() == 4; }));
  RawSlave again(port);
  ASSERT_TRUE(again.connected);
  again.Register("H.3", "1,0,0,0", "relio.run");
  ASSERT_TRUE(WaitUntil([&] { return receiver->Count() == 5; }));
  EXPECT_EQ(Seen().back(), "CONNECTED H.3");
  EXPECT_EQ(server->IsConnected("1204", "H.3"), 1);
}

TEST_F(TcpServer, AConnectionThatDoesNotRegisterInTimeIsClosedAndTheRegisteredStay) {
  SetRootValue(SocketServer::kRegistrationTimeoutValue, "2000");
  relio::test::LogCapture log;
  StartServer();
  RawSlave registered(port);
  ASSERT_TRUE(registered.connected);
  registered.Register("H.A", "1,0,0,0", "relio.run");
  ASSERT_TRUE(receiver->WaitForCount(1));
  RawSlave silent(port);
  ASSERT_TRUE(silent.connected);
  EXPECT_TRUE(silent.receiver.WaitForLoss());
  EXPECT_EQ(log.Count("not registered within 2000 ms"), 1);
  // Closed by the server's own decision: nothing is handed on for it; the registered slave is still served.
  EXPECT_EQ(Seen(), std::vector<std::string>{"CONNECTED H.A"});
  React react("DIGITAL_OUTPUT", "7", "ON");
  EXPECT_EQ(server->Send(&react, "1204", "H.A"), 1);
  ASSERT_TRUE(registered.receiver.WaitForCount(1));
  EXPECT_EQ(registered.receiver.Losses(), 0);
}

}  // namespace
