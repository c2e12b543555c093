// The logger's side of the debug server: it reaches the server only through the interface it owns.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "messaging/Msg.h"
#include "runtime/Debug.h"
#include "runtime/DebugServerInterface.h"
#include "test_env.h"

namespace QivLog {
namespace {

using namespace relio::test;

// Records what the logger asks of its server.
struct FakeServer : IDebugServer {
  void Start(const std::string& portText) override { calls.push_back("Start " + portText); }
  void Stop() override { calls.push_back("Stop"); }
  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    calls.push_back("Receive " + (msg ? msg->GetAction() : std::string("?")));
  }
  bool HasSlaves() const override { return slaves; }
  void Publish(const std::string& line) override { lines.push_back(line); }

  bool slaves = false;
  std::vector<std::string> calls;
  std::vector<std::string> lines;
};

FakeServer* made = nullptr;
int madeCount = 0;

std::unique_ptr<IDebugServer> MakeFake(CDebug&) {
  ++madeCount;
  auto server = std::make_unique<FakeServer>();
  made = server.get();
  return server;
}

class LoggerDebugServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSetting(SharedLogKey(), "Path", MakeTempDir("logs"));
    WriteSetting(SharedLogKey(), "DebugFlushPeriod", "1000000000");
    made = nullptr;
    madeCount = 0;
  }
  void TearDown() override { SetDebugServerFactory(nullptr); }

  void Level(int level) { WriteSetting(SharedLogKey(), "DebugLevel", std::to_string(level)); }
};

TEST_F(LoggerDebugServerTest, WithoutAServerNothingStartsOrIsPublished) {
  Level(3);
  CDebug logger("", kDefaultRegistryRoot);
  logger.StartDebugServer("10");  // no factory yet: nothing to start
  // A factory that comes later is asked only by the next start: publishing, receiving and stopping make
  // no server of their own.
  SetDebugServerFactory(&MakeFake);
  logger.LogToDebugServer("line %d", 1);
  Msg connected("SLAVE", "viewer", "CONNECTED");
  logger.OnReceive(&connected);
  logger.StopDebugServer();
  EXPECT_EQ(madeCount, 0);
}

TEST_F(LoggerDebugServerTest, TheLoggerStartsStopsAndFeedsItsServer) {
  Level(2);
  SetDebugServerFactory(&MakeFake);
  CDebug logger("", kDefaultRegistryRoot);
  logger.StartDebugServer("10");
  ASSERT_NE(made, nullptr);
  FakeServer& server = *made;
  logger.StartDebugServer("11");
  EXPECT_EQ(madeCount, 1);  // one server per logger, started again

  logger.LogToDebugServer("nobody registered %d", 1);
  EXPECT_TRUE(server.lines.empty());
  server.slaves = true;
  logger.LogToDebugServer("published %s", "line");
  ASSERT_EQ(server.lines.size(), 1u);
  const std::regex form(
      R"(\[CPU=\d{4}\]\[PID=\d{8}\]:\[[A-Z_]+\]:\[TID=\d{8}(\(MAIN\))?\]:\[[A-Z_]+\] \[[^\]]+\] published line\n)");
  EXPECT_TRUE(std::regex_match(server.lines[0], form)) << server.lines[0];

  logger.SetLevel(1);
  logger.LogToDebugServer("below level two");
  EXPECT_EQ(server.lines.size(), 1u);

  Msg connected("SLAVE", "viewer", "CONNECTED");
  logger.OnReceive(&connected);
  logger.Shutdown();
  EXPECT_EQ(server.calls, (std::vector<std::string>{"Start 10", "Start 11", "Receive CONNECTED", "Stop"}));
}

}  // namespace
}  // namespace QivLog
