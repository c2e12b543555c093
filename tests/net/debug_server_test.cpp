// The logger's debug server across processes: a viewer process registers, receives the logger's lines in
// order, falls behind without holding up the logger, and unregisters.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <platform/computer_name.h>

#include "messaging/DebugServer.h"
#include "messaging/Msg.h"
#include "messaging/TransportSocket.h"
#include "net_support.h"
#include "peer_process.h"
#include "runtime/Debug.h"
#include "test_env.h"
#include "wait_until.h"

namespace QivLog {
namespace {

using namespace nettest;
using relio::test::WaitUntil;

DebugServer* current = nullptr;

std::unique_ptr<IDebugServer> MakeRecordedServer(CDebug& logger) {
  auto server = std::make_unique<DebugServer>(logger);
  current = server.get();
  return server;
}

// The index of a line "... line <n>" as the viewer prints it, or -1.
int LineIndex(const std::string& printed) {
  const std::size_t at = printed.rfind(" line ");
  return at == std::string::npos ? -1 : std::atoi(printed.c_str() + at + 6);
}

// The viewers are processes of their own, and a stopped server listens again on the same port: the port is
// reserved for the whole case.
class DebugServerProcessTest : public NetTest {
 protected:
  void SetUp() override {
    SetValue("Debug", "Path", relio::test::MakeTempDir("logs"));
    SetValue("Debug", "DebugLevel", "2");
    SetValue("Debug", "DebugFlushPeriod", "1000000000");
    // The port text "7" listens on transport id 3007; the registry moves it to the case's port.
    MapPort(std::to_string(3007 + TransportSocket::kDefaultBasePort), port);
    SetDebugServerFactory(&MakeRecordedServer);
    logger = std::make_unique<CDebug>("", kDefaultRegistryRoot);
    logger->StartDebugServer("7");
    ASSERT_NE(current, nullptr);
  }
  void TearDown() override {
    logger.reset();
    SetDebugServerFactory(nullptr);
    current = nullptr;
  }

  std::unique_ptr<PeerProcess> StartViewer(const std::string& id, std::size_t viewers = 1) {
    auto viewer =
        std::make_unique<PeerProcess>(std::vector<std::string>{DEBUG_VIEWER_PATH, std::to_string(port), id});
    EXPECT_FALSE(viewer->WaitFor("READY").empty());
    EXPECT_TRUE(WaitUntil([&] { return current->SenderCount() == viewers; }));
    return viewer;
  }

  const relio::test::ReservedPort reserved;
  const int port = reserved.port();
  std::unique_ptr<CDebug> logger;
};

TEST_F(DebugServerProcessTest, AViewerGetsTheLinesInOrderUntilItUnregisters) {
  logger->LogToDebugServer("nobody listens %d", 0);  // no viewer: nothing is built or sent
  auto viewer = StartViewer("viewer.one");
  ASSERT_FALSE(HasFailure());

  for (int i = 0; i < 20; ++i) logger->LogToDebugServer("line %d", i);
  std::string computer;
  platform::GetComputerNameA(computer, 255);
  for (int i = 0; i < 20; ++i) {
    const std::string line = viewer->WaitFor("LOG ");
    ASSERT_FALSE(line.empty()) << i;
    EXPECT_EQ(line.rfind("LOG " + computer + "|" + logger->GetModuleName() + "|[CPU=", 0), 0u) << line;
    EXPECT_EQ(LineIndex(line), i) << line;
  }

  // A second registration of the same viewer replaces its sender; lines keep coming.
  Msg again("SLAVE", "viewer.one", "CONNECTED");
  current->OnReceive(&again);
  EXPECT_EQ(current->SenderCount(), 1u);
  logger->LogToDebugServer("line %d", 20);
  const std::string replaced = viewer->WaitFor("LOG ");
  ASSERT_FALSE(replaced.empty());
  EXPECT_EQ(LineIndex(replaced), 20);

  viewer->CloseInput();  // the viewer unregisters and keeps its connection
  ASSERT_FALSE(viewer->WaitFor("UNREGISTERED").empty());
  EXPECT_TRUE(WaitUntil([&] { return current->SenderCount() == 0; }));
  EXPECT_FALSE(current->HasSlaves());
  logger->LogToDebugServer("after %d", 1);
  EXPECT_EQ(current->QueueLengthOf("viewer.one"), 0u);
}

TEST_F(DebugServerProcessTest, AStoppedViewerNeverHoldsUpTheLogger) {
  auto viewer = StartViewer("viewer.slow");
  ASSERT_FALSE(HasFailure());
  viewer->Signal(SIGSTOP);

  // Far more than the socket buffers hold: the viewer's sender blocks, its queue fills, further lines are
  // skipped, and every call returns.
  const int lines = 20000;
  const std::string filler(2000, 'x');
  std::size_t longest = 0;
  for (int i = 0; i < lines; ++i) {
    logger->LogToDebugServer("%s line %d", filler.c_str(), i);
    longest = std::max(longest, current->QueueLengthOf("viewer.slow"));
  }
  EXPECT_LE(longest, DebugServer::kMaxQueuedLines);
  EXPECT_EQ(longest, DebugServer::kMaxQueuedLines);

  // The viewer prints what it gets to a pipe this test reads, so its output is read while it catches up.
  // Once its queue has room, a last line follows the rest. Each line after a loss says how many lines were
  // lost: those and the lines received are all lines logged.
  viewer->Signal(SIGCONT);
  bool markerSent = false;
  int received = 0;
  long lost = 0;
  int losses = 0;
  int last = -1;
  while (last != lines) {
    if (!markerSent && current->QueueLengthOf("viewer.slow") < DebugServer::kMaxQueuedLines) {
      logger->LogToDebugServer("line %d", lines);
      markerSent = true;
    }
    const std::string line = viewer->ReadLine();
    ASSERT_FALSE(line.empty()) << "after " << received << " lines";
    if (line.rfind("LOST ", 0) == 0) {
      lost += std::atol(line.c_str() + 5);
      ++losses;
      continue;
    }
    ASSERT_EQ(line.rfind("LOG ", 0), 0u) << line;
    const int index = LineIndex(line);
    EXPECT_GT(index, last);
    last = index;
    ++received;
  }
  EXPECT_LT(received, lines);
  EXPECT_GE(losses, 1);  // more when the queue drained a little into the socket meanwhile
  EXPECT_EQ(received + lost, lines + 1);
}

// An unregistration speaks for the connection it came over: a client cannot silence another viewer by
// naming it, and ends its own registration whatever id it names.
TEST_F(DebugServerProcessTest, AnUnregistrationEndsOnlyTheViewerOfItsConnection) {
  auto first = StartViewer("viewer.first");
  auto second = StartViewer("viewer.second", 2);
  ASSERT_FALSE(HasFailure());
  second->Write("disconnect viewer.first");
  ASSERT_FALSE(second->WaitFor("SENT").empty());
  ASSERT_TRUE(WaitUntil([&] { return current->SenderCount() == 1; }));
  EXPECT_EQ(current->QueueLengthOf("viewer.second"), 0u);
  logger->LogToDebugServer("line %d", 1);
  const std::string line = first->WaitFor("LOG ");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(LineIndex(line), 1);
}

TEST_F(DebugServerProcessTest, OnlySlaveRegistrationsOfKnownSlavesCount) {
  auto viewer = StartViewer("viewer.known");
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* type;
    const char* id;
    const char* action;
  } ignored[] = {
      {"SLAVE", "not.connected", "CONNECTED"},  // the server has no connection for it
      {"OTHER", "viewer.known", "DISCONNECTED"},
      {"SLAVE", "viewer.known", "SOMETHING"},
      {"SLAVE", "not.connected", "DISCONNECTED"},
  };
  for (const auto& c : ignored) {
    Msg msg(c.type, c.id, c.action);
    current->OnReceive(&msg);
    EXPECT_EQ(current->SenderCount(), 1u) << c.type << " " << c.id << " " << c.action;
  }
  current->OnReceive(nullptr);
  EXPECT_EQ(current->SenderCount(), 1u);
}

// Stopping closes the connections before it waits for the senders: a viewer that reads nothing cannot hold
// up the stop, and logging threads go on meanwhile.
TEST_F(DebugServerProcessTest, AStoppedViewerNeverHoldsUpAStop) {
  auto viewer = StartViewer("viewer.stuck");
  ASSERT_FALSE(HasFailure());
  viewer->Signal(SIGSTOP);
  const std::string filler(2000, 'x');
  for (int i = 0; i < 20000 && current->QueueLengthOf("viewer.stuck") < DebugServer::kMaxQueuedLines; ++i) {
    logger->LogToDebugServer("%s line %d", filler.c_str(), i);
  }
  ASSERT_EQ(current->QueueLengthOf("viewer.stuck"), DebugServer::kMaxQueuedLines);

  std::atomic<bool> stopped{false};
  std::atomic<int> logged{0};
  std::thread logging([&] {
    while (!stopped.load()) {
      logger->LogToDebugServer("during the stop %d", logged.load());
      ++logged;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return logged.load() > 0; }));
  logger->StopDebugServer();
  stopped.store(true);
  logging.join();
  EXPECT_EQ(current->SenderCount(), 0u);
  viewer->Signal(SIGCONT);
}

TEST_F(DebugServerProcessTest, StoppingDropsEverySender) {
  auto viewer = StartViewer("viewer.stop");
  ASSERT_FALSE(HasFailure());
  logger->StopDebugServer();
  EXPECT_EQ(current->SenderCount(), 0u);
  EXPECT_EQ(ConnectRaw(port), -1);
  logger->StartDebugServer("7");  // listens again on the same port
  const int again = ConnectRaw(port);
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
}

}  // namespace
}  // namespace QivLog
