// Control of the simulator: the board list text, the line protocol, the socket and the command-line tool.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hidsim/control_client.h"
#include "hidsim/protocol.h"
#include "hidsim/simulator.h"
#include "test_env.h"

namespace hidsim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Upper bound on waiting for a reply that a test expects to get; the one place that expects no
// connection passes 1 s instead, so a failing case does not wait this long.
constexpr auto kGenerous = 10s;

// The simulator is one process-wide instance, so every test starts from Reset and ends by stopping
// any control server it started and resetting again. Without this, boards, violations or a
// listening socket from one test would show up in the next.
class HidsimControlTest : public testing::Test {
 protected:
  void SetUp() override { sim().Reset(); }
  void TearDown() override {
    // The server is stopped before the boards are cleared.
    // SocketServesLinesAndRemovesItsFileWhenStopped shows that stopping also removes the socket
    // file.
    sim().StopControlServer();
    sim().Reset();
  }
  static Simulator& sim() { return Simulator::Instance(); }

  // Lists each board as "serial@product" in the order Boards() gives. A board without a product
  // string shows an empty product after the "@", so "2:" shows up as "@RELIO-FW-B3-1.0.0" with an
  // empty serial before it.
  static std::vector<std::string> Serials() {
    std::vector<std::string> serials;
    for (Board* board : sim().Boards()) {
      serials.push_back(board->SerialText() + "@" + Narrow(board->Description().product.value_or(L"")));
    }
    return serials;
  }
};

// Items are comma-separated "model:serial" pairs, where the model is a model-table row number or a
// product name. Spaces around items and empty items are skipped. One bad item returns its error
// and plugs nothing: "1:A,9:B" leaves no board A, although "1:A" alone is valid.
TEST_F(HidsimControlTest, BoardListTextPlugsEveryBoardOrNone) {
  struct Case {
    const char* text;
    std::string error;
    std::vector<std::string> boards;
  };
  const Case cases[] = {
      {"1:SN1,RELIO-A1:SN2", "", {"SN1@RELIO-A2", "SN2@RELIO-A1"}},
      {" 0 : X , ,3:Y ", "", {"X@RELIO-FW-A2-1.1.0", "Y@RELIO-B3"}},
      {"2:", "", {"@RELIO-FW-B3-1.0.0"}},
      {"", "", {}},
      {"1:A,9:B", "no model-table row '9'", {}},
      {"1:A,RELIO-A2", "'RELIO-A2' is not model:serial", {}},
  };
  // Each case resets, so the board list compared is only what this case's text plugged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim().Reset();
    EXPECT_EQ(sim().AddBoardsFromText(c.text), c.error);
    EXPECT_EQ(Serials(), c.boards);
  }
}

// Every command used with this struct answers with a single closing line, so the whole reply is
// that line plus "\n".
struct LineCase {
  const char* line;
  const char* reply;  // the closing line expected
};

// "manual 1" switches to the manual clock, so "advance 2000" adds exactly 2 s: the clock set to
// 1000 s with second field 3 reads {1002, 3}. A "report" line takes hex bytes with or without
// spaces, so both raw reports are queued.
TEST_F(HidsimControlTest, CommandsChangeTheBoards) {
  ASSERT_EQ(sim().ExecuteControlLine("plug RELIO-A2 S1"), "OK\n");
  ASSERT_EQ(sim().ExecuteControlLine("plug 0 S2"), "OK\n");
  Board& board = *sim().FindBoard("S1");
  const LineCase lines[] = {
      {"manual 1", "OK"},          {"clock S1 1000 3", "OK"},    {"input S1 4 1", "OK"},
      {"advance 2000", "OK"},      {"report S1 02 04 01", "OK"}, {"report S1 0203", "OK"},
      {"sensor S1 dust 40", "OK"}, {"unplug S2", "OK"},
  };
  for (const LineCase& c : lines) {
    EXPECT_EQ(sim().ExecuteControlLine(c.line), std::string(c.reply) + "\n") << c.line;
  }
  EXPECT_EQ(board.State().clock, (Timestamp{1002, 3}));
  EXPECT_EQ(board.State().inputs[4], 1);
  // Index 0 of the sensors is the one the "dust" keyword sets.
  EXPECT_EQ(board.State().sensors[0].value, 40u);
  EXPECT_EQ(board.PendingReports(), 3u)
      << "input event and the two raw reports; the dust sensor is not set up";
  // An unplugged board is still found by serial; only Plugged() changes.
  EXPECT_FALSE(sim().FindBoard("S2")->Plugged());
}

// Each refused line answers "ERROR" with its reason. The two checks after the loop show that no
// refusal plugged a board or queued a report. An input id of 16 parses but names no input, while
// 256 fails parsing and so gets the usage text instead.
TEST_F(HidsimControlTest, WrongCommandsAreRefusedWithoutEffect) {
  ASSERT_EQ(sim().ExecuteControlLine("plug 1 S1"), "OK\n");
  const LineCase lines[] = {
      {"", "ERROR unknown command ''"},
      {"jump S1", "ERROR unknown command 'jump'"},
      {"plug 7 S9", "ERROR no model-table row '7'"},
      {"plug 1", "ERROR usage: plug <row|product> <serial>"},
      {"unplug NOPE", "ERROR no board 'NOPE'"},
      {"input S1 16 1", "ERROR no input 16"},
      {"input S1 256 1", "ERROR usage: input <serial> <id> <0|1>"},
      {"input S1 1 2", "ERROR usage: input <serial> <id> <0|1>"},
      {"input S1 x 1", "ERROR usage: input <serial> <id> <0|1>"},
      {"sensor S1 pressure 1",
       "ERROR usage: sensor <serial> <dust|humidity|temperature|internal|external> <value>"},
      {"sensor S1 dust -1",
       "ERROR usage: sensor <serial> <dust|humidity|temperature|internal|external> <value>"},
      {"clock S1", "ERROR usage: clock <serial> <seconds> [second field]"},
      {"report S1 0g", "ERROR not hex bytes: 0g"},
      {"advance -5", "ERROR usage: advance <ms>"},
      {"manual yes", "ERROR usage: manual <0|1>"},
      {"fail write x", "ERROR usage: fail <init|enumerate|open|read|write> [result] [times]"},
      {"fail burn", "ERROR usage: fail <init|enumerate|open|read|write> [result] [times]"},
      {"received NOPE", "ERROR no board 'NOPE'"},
  };
  for (const LineCase& c : lines) {
    EXPECT_EQ(sim().ExecuteControlLine(c.line), std::string(c.reply) + "\n") << c.line;
  }
  EXPECT_EQ(sim().Boards().size(), 1u);
  EXPECT_EQ(sim().Boards()[0]->PendingReports(), 0u);
}

TEST_F(HidsimControlTest, ListingsShowBoardsReportsAndViolations) {
  Board& board = sim().AddBoard(1, L"L1");
  std::optional<std::wstring> error;
  // A SetState (code 6) turning output 2 on: it is recorded as received and answered with one
  // queued reply.
  const Bytes set_state = EncodeCommand({6, {2, 1}}, true);
  board.Write(set_state.data(), set_state.size(), error);
  // Two bytes where a 32-byte report is expected. It is recorded as received and as a violation,
  // but gets no reply, hence received=2 pending=1.
  const Bytes wrong{1, 8};
  board.Write(wrong.data(), wrong.size(), error);

  const std::string boards = sim().ExecuteControlLine("boards");
  // A prefix check. The outputs field lists output 0 first, so output 2 on reads "00100000".
  EXPECT_EQ(
      boards.rfind("serial=L1 product=RELIO-A2 plugged outputs=00100000 inputs=0000000000000000 watchdog off",
                   0),
      0u)
      << boards;
  EXPECT_NE(boards.find(" received=2 pending=1\nOK\n"), std::string::npos) << boards;
  EXPECT_EQ(sim().ExecuteControlLine("received L1"), ToHex(set_state) + "\n01 08\nOK\n");
  EXPECT_EQ(sim().ExecuteControlLine("violations"), "board L1: length 2, expected 32 [01 08]\nOK\n");
  // Reset clears the violations along with the boards, so the second listing holds only the
  // closing line.
  EXPECT_EQ(sim().ExecuteControlLine("reset"), "OK\n");
  EXPECT_EQ(sim().ExecuteControlLine("violations"), "OK\n");
  EXPECT_TRUE(sim().Boards().empty());
}

// "fail write 31 2" queues two write failures with result 31. Each TakeFailure consumes one, so
// the third finds none. "fail init" without a result defaults to -1.
TEST_F(HidsimControlTest, FailCommandInjectsIntoTheNextCalls) {
  EXPECT_EQ(sim().ExecuteControlLine("fail write 31 2"), "OK\n");
  for (int i = 0; i < 2; ++i) {
    const auto failure = sim().TakeFailure(Operation::Write);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->result, 31);
  }
  EXPECT_FALSE(sim().TakeFailure(Operation::Write));
  EXPECT_EQ(sim().ExecuteControlLine("fail init"), "OK\n");
  EXPECT_EQ(sim().TakeFailure(Operation::Init)->result, -1);
}

// Over the socket, a refused command arrives as ok=false with the reason alone, without the "ERROR
// " prefix. A command with no output lines, such as "received" on a fresh board, gives ok with an
// empty list.
TEST_F(HidsimControlTest, SocketServesLinesAndRemovesItsFileWhenStopped) {
  const std::string path = relio::test::TempPath("ctl.sock");
  ASSERT_EQ(sim().StartControlServer(path), "");
  std::string failure;
  auto reply = SendControlLine(path, "plug 4 SOCK", kGenerous, failure);
  ASSERT_TRUE(reply) << failure;
  EXPECT_TRUE(reply->ok);
  reply = SendControlLine(path, "received SOCK", kGenerous, failure);
  ASSERT_TRUE(reply) << failure;
  EXPECT_TRUE(reply->ok);
  EXPECT_TRUE(reply->lines.empty());
  reply = SendControlLine(path, "input SOCK 99 1", kGenerous, failure);
  ASSERT_TRUE(reply) << failure;
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->error, "no input 99");
  ASSERT_NE(sim().FindBoard("SOCK"), nullptr);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Permission bits 0600: read and write for the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the owner may connect";

  sim().StopControlServer();
  // Stopping removes the socket file, so a later client fails with "cannot connect" instead of
  // reaching a dead socket.
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_FALSE(SendControlLine(path, "boards", 1s, failure));
  EXPECT_NE(failure.find("cannot connect"), std::string::npos) << failure;
}

// A path that exists but is not a socket is refused and kept, and a 200-character path is refused
// as too long for a socket address.
TEST_F(HidsimControlTest, SocketPathIsCheckedBeforeAnythingIsRemoved) {
  const std::string file = relio::test::TempPath("not-a-socket");
  std::ofstream(file) << "keep";
  EXPECT_NE(sim().StartControlServer(file).find("not a socket"), std::string::npos);
  EXPECT_TRUE(std::ifstream(file).good()) << "a file that is not a socket is left alone";
  EXPECT_NE(sim().StartControlServer(std::string(200, 'x')).find("too long"), std::string::npos);

  // A socket file left behind by an earlier process is replaced.
  const std::string stale = relio::test::TempPath("stale.sock");
  ASSERT_EQ(sim().StartControlServer(stale), "");
  const std::string second = relio::test::TempPath("second.sock");
  // The hard link gives the socket a second name. It survives StopControlServer removing the first
  // name and so stands for a socket file nobody listens on, which StartControlServer then
  // replaces.
  ASSERT_EQ(::link(stale.c_str(), second.c_str()), 0);
  sim().StopControlServer();
  EXPECT_EQ(sim().StartControlServer(second), "");
  std::string failure;
  EXPECT_TRUE(SendControlLine(second, "boards", kGenerous, failure)) << failure;
}

TEST_F(HidsimControlTest, OverlongLineEndsTheConnectionNotTheServer) {
  const std::string path = relio::test::TempPath("ctl.sock");
  ASSERT_EQ(sim().StartControlServer(path), "");
  std::string failure;
  // 100000 characters exceed the server's line limit. It answers "line too long" on that
  // connection, and the next connection is still served.
  const auto reply = SendControlLine(path, "report X " + std::string(100000, '0'), kGenerous, failure);
  ASSERT_TRUE(reply) << failure;
  EXPECT_EQ(reply->error, "line too long");
  EXPECT_TRUE(SendControlLine(path, "boards", kGenerous, failure)) << failure;
}

// Runs the tool; returns its exit code and standard output.
std::pair<int, std::string> RunTool(const std::string& arguments) {
  // Standard error is sent to /dev/null, so only standard output is captured. That is why every
  // failing case below expects empty output.
  const std::string command = std::string(HIDSIM_CTL_PATH) + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    return {-1, ""};
  }
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    output += buffer;
  }
  const int status = ::pclose(pipe);
  // -1 when popen failed or the tool did not exit normally, such as when killed by a signal;
  // otherwise its exit status.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(HidsimControlTest, ToolSendsOneCommandAndReportsTheOutcome) {
  const std::string path = relio::test::TempPath("tool.sock");
  ASSERT_EQ(sim().StartControlServer(path), "");
  struct Case {
    std::string arguments;
    int exit_code;
    std::string output;
  };
  // From these cases: exit 0 when the server answered OK, 1 when it answered ERROR (the input
  // without a value), and 2 when the socket cannot be reached or no command is given. None of
  // these commands prints a line.
  const Case cases[] = {
      {"--socket " + path + " plug 1 T1", 0, ""},      {"--socket " + path + " input T1 5 1", 0, ""},
      {"--socket " + path + " received T1", 0, ""},    {"--socket " + path + " input T1 5", 1, ""},
      {"--socket " + path + ".missing boards", 2, ""}, {"--socket " + path, 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunTool(c.arguments), std::make_pair(c.exit_code, c.output)) << c.arguments;
  }
  ASSERT_NE(sim().FindBoard("T1"), nullptr);
  // One pending report: the input event from "input T1 5 1". "received" reads only what the host
  // wrote, so it printed nothing.
  EXPECT_EQ(sim().FindBoard("T1")->PendingReports(), 1u);
  const auto [code, output] = RunTool("--socket " + path + " boards");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output.rfind("serial=T1 product=RELIO-A2 plugged", 0), 0u) << output;
}

}  // namespace
}  // namespace hidsim
