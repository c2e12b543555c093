// The whole system across processes: relio-host drives Relio.mdl's panels and starts the runner built
// with the SDK against the board simulator (Relio.sim); the test works the simulated board through the
// simulator's control socket. Once over shared memory and once over TCP.
#include <gtest/gtest.h>
#include <hidsim/control_client.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "peer_process.h"
#include "reserved_port.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

class HostSystem : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    folder_ = relio::test::MakeTempDir("system");
    RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\ChangePort", true)
        .WriteString("21204", std::to_string(port_.port()));
    WriteSettings();
    // What the runner the host starts inherits: one simulated board, its control socket, its own log
    // folder and short reconnection times.
    if (const char* boards = StartBoards()) {
      ::setenv("VANTOREL_HIDSIM_BOARDS", boards, 1);
    } else {
      ::unsetenv("VANTOREL_HIDSIM_BOARDS");
    }
    ::setenv("VANTOREL_HIDSIM_SOCKET", (folder_ + "/sim.sock").c_str(), 1);
    ::setenv("VANTOREL_EXE_PATH", (folder_ + "/Relio.run").c_str(), 1);
    ::setenv("VANTOREL_RUNNER_TIMER_MS", "100", 1);
    ::setenv("VANTOREL_RUNNER_CONNECT_WAIT_MS", "1500", 1);  // a busy machine under a sanitizer
    host_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{RELIO_HOST_PATH, RELIO_MODULE_PATH, "--channels", GetParam(), "--runner",
                                 RELIO_RUNNER_PATH, "--runner-arg", "Relio"});
    ASSERT_TRUE(host_->Started());
  }

  // The boards plugged when a runner starts (every runner the host starts), or none.
  virtual const char* StartBoards() const { return "1:SN1"; }
  // Settings of the case, written before the host and its runner start.
  virtual void WriteSettings() {}

  // Sends a command and reads up to the line starting with `done`; false when it never came.
  bool Do(const std::string& command, const std::string& done) {
    host_->Write(command);
    return !host_->WaitFor(done).empty();
  }
  bool Wait(const std::string& what) { return Do("wait " + what + " 20000", "seen " + what); }
  // Consumes the events `what` that no wait took yet, so that the next wait for it sees only a newer one:
  // every registration of a runner replays the tree, and its answers may bring more events than were
  // waited for.
  void Drain(const std::string& what) {
    while (Output("wait " + what + " 0").find("seen " + what) != std::string::npos) {
    }
  }
  // Sends a command, then "echo @@", and returns the lines told in between.
  std::string Output(const std::string& command) {
    host_->Write(command);
    host_->Write("echo @@");
    std::string lines;
    for (std::string line; (line = host_->ReadLine(20s)) != "@@" && !line.empty();) lines += line + "\n";
    return lines;
  }
  bool Board(const std::string& line) {
    std::string failure;
    const auto reply = hidsim::SendControlLine(folder_ + "/sim.sock", line, 5s, failure);
    return reply && reply->ok;
  }
  // How many reports the simulated board received with command `code`.
  int ReceivedCommands(const std::string& serial, int code) {
    std::string failure;
    const auto reply = hidsim::SendControlLine(folder_ + "/sim.sock", "received " + serial, 5s, failure);
    if (!reply || !reply->ok) return -1;
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "01 %02X", code);
    int count = 0;
    for (const std::string& report : reply->lines) count += report.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // Binds board 1 to the simulated board SN1 from its panel and generates its tree of objects.
  void BindBoardAndGenerateTree() {
    ASSERT_TRUE(Do("create RELIO 1 1204 Board 1", "created RELIO 1"));
    ASSERT_TRUE(Wait("RELIO 1 DISCONNECTED"));
    ASSERT_TRUE(Do("open RELIO 1", "IDD_RELIO_SETUP"));
    ASSERT_TRUE(Wait("RELIO * FOUND"));
    ASSERT_TRUE(Do("select 1201 SN1", "selected 1201"));
    ASSERT_TRUE(Do("save", "saved RELIO 1"));
    ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
    ASSERT_TRUE(Do("show 1169", "shown"));
    ASSERT_TRUE(Do("click 1169", "clicked 1169"));
    ASSERT_TRUE(Do("close", "closed RELIO 1"));
  }

  // Switches output 2 (object 12) on from its panel, which stays open, and waits until the board confirms
  // it: the runner takes reacts in order, so the whole tree is bound then.
  void SwitchOutput12On() {
    ASSERT_TRUE(Do("open DIGITAL_OUTPUT 12", "IDD_DIGITAL_OUTPUT_SETUP"));
    ASSERT_TRUE(Do("click 1171", "clicked 1171"));
    ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 ON"));
  }

  relio::test::ReservedPort port_;  // outlives the host and its runner
  std::string folder_;
  std::unique_ptr<PeerProcess> host_;
};

// A board is bound from its panel and its tree generated; an input, an output and a sensor work end to
// end; the runner is killed and started again and every object is bound again from the replayed OnInit
// (an output switches and is confirmed again); at the end the runner stops with its unregistration.
TEST_P(HostSystem, PanelsDriveTheRunnerAndItsBoardsAcrossARunnerRestart) {
  const std::string registered = host_->WaitFor("runner registered: ");
  ASSERT_FALSE(registered.empty());
  EXPECT_NE(registered.find(std::string(GetParam()) == "tcp" ? "over SOCKET" : "over MMF"),
            std::string::npos);

  BindBoardAndGenerateTree();
  if (HasFatalFailure()) return;

  // Output 2 (object 12) is switched and confirmed by the board. The runner takes reacts in order, so
  // once it switched, every object of the tree is bound: input 1 (object 11) then reaches its object.
  ASSERT_TRUE(Do("open DIGITAL_INPUT 11", "IDD_DIGITAL_INPUT_SETUP"));
  SwitchOutput12On();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Board("input SN1 1 1"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 ON"));
  EXPECT_TRUE(Do("state DIGITAL_INPUT 11", "state DIGITAL_INPUT 11: ON"));

  // The temperature (limits -30..60) crosses its maximum: a CHANGE, then an ALARM.
  ASSERT_TRUE(Board("sensor SN1 temperature 70"));
  ASSERT_TRUE(Wait("TEMPERATURE_SENSOR 1 ALARM"));
  // The core keeps the reading: its state tells it, and a panel opened after the alarm shows it.
  EXPECT_TRUE(Do("state TEMPERATURE_SENSOR 1", "state TEMPERATURE_SENSOR 1: value 70"));
  const std::string panel = Output("open TEMPERATURE_SENSOR 1");
  EXPECT_NE(panel.find("[1010: \"70\"]"), std::string::npos) << panel;
  ASSERT_TRUE(Do("close", "closed TEMPERATURE_SENSOR 1"));
  EXPECT_EQ(Output("panel DIGITAL_OUTPUT"), "");

  // Killed and started again: it registers, gets every object replayed and binds them again.
  // The new one starts once the channel told the old one gone: a runner started within moments of the
  // kill may still find the dead one's single-instance event held and end as a duplicate.
  ASSERT_TRUE(Do("runner kill", "runner ended"));
  ASSERT_TRUE(Wait("SLAVE * DISCONNECTED"));
  ASSERT_TRUE(Do("runner start", "runner started"));
  ASSERT_TRUE(Wait("SLAVE * CONNECTED"));
  ASSERT_TRUE(Wait("SLAVE * CONNECTED"));
  ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
  ASSERT_TRUE(Do("click 1171", "clicked 1171"));
  ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 OFF"));
  EXPECT_TRUE(Do("state DIGITAL_OUTPUT 12", "state DIGITAL_OUTPUT 12: OFF"));

  host_->Write("quit");
  EXPECT_FALSE(host_->WaitFor("runner unregistered: ").empty());
  EXPECT_FALSE(host_->WaitFor("host stopped").empty());
  EXPECT_EQ(host_->Finish(), 0);
}

// The board is disabled and enabled again from its panel, then unplugged and plugged in again: each time
// its input and output work again without a message of their own.
TEST_P(HostSystem, BoardObjectsWorkAgainAfterTheBoardIsDisabledOrUnplugged) {
  ASSERT_FALSE(host_->WaitFor("runner registered: ").empty());
  BindBoardAndGenerateTree();
  if (HasFatalFailure()) return;
  SwitchOutput12On();
  if (HasFatalFailure()) return;

  // Disabled, then enabled: each save sends a CHANGE, then the DISABLE_EX or ENABLE_EX.
  ASSERT_TRUE(Do("open RELIO 1", "IDD_RELIO_SETUP"));
  ASSERT_TRUE(Do("click 1099", "clicked 1099"));
  ASSERT_TRUE(Do("save", "saved RELIO 1"));
  ASSERT_TRUE(Do("click 1099", "clicked 1099"));
  ASSERT_TRUE(Do("save", "saved RELIO 1"));
  ASSERT_TRUE(Do("close", "closed RELIO 1"));
  for (int answer = 0; answer < 3; ++answer) ASSERT_TRUE(Wait("RELIO 1 CONNECTED")) << answer;
  ASSERT_TRUE(Board("input SN1 1 1"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 ON"));
  ASSERT_TRUE(Do("click 1171", "clicked 1171"));
  ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 OFF"));

  // Unplugged: told gone without a message of the core; plugged in again: opened and bound again.
  Drain("RELIO 1 DISCONNECTED");
  Drain("RELIO 1 CONNECTED");
  ASSERT_TRUE(Board("unplug SN1"));
  ASSERT_TRUE(Wait("RELIO 1 DISCONNECTED"));
  ASSERT_TRUE(Board("plug 1 SN1"));
  ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
  ASSERT_TRUE(Board("input SN1 1 1"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 ON"));
  ASSERT_TRUE(Do("click 1171", "clicked 1171"));
  ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 ON"));
  EXPECT_TRUE(Do("state DIGITAL_OUTPUT 12", "state DIGITAL_OUTPUT 12: ON"));

  host_->Write("quit");
  EXPECT_FALSE(host_->WaitFor("host stopped").empty());
  EXPECT_EQ(host_->Finish(), 0);
}

// The runner tells the core a channel's state only when it knows it. An input that no object hears any
// more goes OFF unheard (the SDK drops its reports): the object bound to it next, a new one or the old
// one enabled again, is told nothing until the input changes. A board whose object is disabled, then
// enabled while one open and one discovery fail, never left: its channels are told nothing, and its
// output stays on.
TEST_P(HostSystem, ChannelStatesAreToldOnlyWhenKnown) {
  ASSERT_FALSE(host_->WaitFor("runner registered: ").empty());
  BindBoardAndGenerateTree();
  if (HasFatalFailure()) return;
  SwitchOutput12On();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Do("close", "closed DIGITAL_OUTPUT 12"));

  using Commands = std::vector<std::pair<std::string, std::string>>;  // command, then what ends it
  struct Unheard {
    const char* input;   // the board's input
    const char* object;  // the object that heard it ON
    Commands letGo;      // the object stops hearing it
    const char* next;    // the object bound to it next
    Commands bind;
  };
  const Unheard cases[] = {
      {"3",
       "13",
       {{"delete DIGITAL_INPUT 13", "deleted DIGITAL_INPUT 13"}},
       "99",
       {{"create DIGITAL_INPUT 99 1 Input 3 again", "created DIGITAL_INPUT 99"},
        {"open DIGITAL_INPUT 99", "IDD_DIGITAL_INPUT_SETUP"},
        {"select 1201 3", "selected 1201"},
        {"save", "saved DIGITAL_INPUT 99"},
        {"close", "closed DIGITAL_INPUT 99"}}},
      {"4",
       "14",
       {{"disable DIGITAL_INPUT 14", "disabled DIGITAL_INPUT 14"}},
       "14",
       {{"enable DIGITAL_INPUT 14", "enabled DIGITAL_INPUT 14"}}},
  };
  bool heard = false;  // input 1 (object 11), heard throughout
  for (const Unheard& c : cases) {
    SCOPED_TRACE(c.object);
    const std::string input = std::string("input SN1 ") + c.input;
    const std::string next = std::string("DIGITAL_INPUT ") + c.next;
    ASSERT_TRUE(Board(input + " 1"));
    ASSERT_TRUE(Wait(std::string("DIGITAL_INPUT ") + c.object + " ON"));
    for (const auto& [command, done] : c.letGo) ASSERT_TRUE(Do(command, done));
    ASSERT_TRUE(Board(input + " 0"));
    // The board reports in order: once input 1's change is heard, the unheard one was dropped.
    heard = !heard;
    ASSERT_TRUE(Board(std::string("input SN1 1 ") + (heard ? "1" : "0")));
    ASSERT_TRUE(Wait(std::string("DIGITAL_INPUT 11 ") + (heard ? "ON" : "OFF")));
    for (const auto& [command, done] : c.bind) ASSERT_TRUE(Do(command, done));
    // The runner takes reacts in order: once output 3 (object 13) switched, the binding was answered.
    ASSERT_TRUE(Do("open DIGITAL_OUTPUT 13", "IDD_DIGITAL_OUTPUT_SETUP"));
    ASSERT_TRUE(Do("click 1171", "clicked 1171"));
    ASSERT_TRUE(Wait(std::string("DIGITAL_OUTPUT 13 ") + (heard ? "ON" : "OFF")));
    ASSERT_TRUE(Do("close", "closed DIGITAL_OUTPUT 13"));
    EXPECT_EQ(Output("wait " + next + " ON 0").find("seen "), std::string::npos);
    // Bound: the input's next change is told.
    ASSERT_TRUE(Board(input + " 1"));
    ASSERT_TRUE(Wait(next + " ON"));
    EXPECT_TRUE(Do("state " + next, "state " + next + ": ON"));
  }

  // Disabled, the board object releases the board, which stays as it is. Enabled again, one open and
  // one discovery fail: the board is opened by the timer and its objects bound, without a state told.
  const char* const offs[] = {"DIGITAL_OUTPUT * OFF", "DIGITAL_INPUT * OFF"};
  for (const char* told : offs) Drain(told);
  Drain("RELIO 1 CONNECTED");
  Drain("RELIO 1 DISCONNECTED");
  ASSERT_TRUE(Do("disable RELIO 1", "disabled RELIO 1"));
  ASSERT_TRUE(Board("fail open"));
  ASSERT_TRUE(Board("fail enumerate"));
  ASSERT_TRUE(Do("enable RELIO 1", "enabled RELIO 1"));
  ASSERT_TRUE(Wait("RELIO 1 DISCONNECTED"));
  ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
  for (const char* told : offs)
    EXPECT_EQ(Output(std::string("wait ") + told + " 0").find("seen "), std::string::npos) << told;
  EXPECT_TRUE(Do("state DIGITAL_OUTPUT 12", "state DIGITAL_OUTPUT 12: ON"));
  // No output was switched but output 2, once, and output 3 once per case.
  EXPECT_EQ(ReceivedCommands("SN1", 6), 1 + static_cast<int>(std::size(cases)));

  host_->Write("quit");
  EXPECT_FALSE(host_->WaitFor("host stopped").empty());
  EXPECT_EQ(host_->Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, HostSystem, ::testing::Values("shm", "tcp"));

// The runner logs its warnings (in the case's folder, where it takes its program to be).
class HostSystemLogged : public HostSystem {
 protected:
  void WriteSettings() override {
    RegistryKey debug(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    debug.WriteInt("DebugLevel", 1);
    debug.WriteInt("DebugFlushPeriod", 50);
  }
  std::string RunnerLog() const { return relio::test::ReadFile(folder_ + "/relio.log"); }
};

// A reboot time-out typed into the watchdog's panel that the board's 32-bit milliseconds cannot hold
// (115964117 s would wrap to 8 ms) is refused by the runner with a warning naming the object and the
// value: the board stays armed as the generated tree armed it (30 s), and is not armed again.
TEST_P(HostSystemLogged, RefusedWatchdogTimeLeavesTheBoardAsItWas) {
  ASSERT_FALSE(host_->WaitFor("runner registered: ").empty());
  BindBoardAndGenerateTree();
  if (HasFatalFailure()) return;
  // The runner takes reacts in order: once the output switched, the whole tree is bound and armed.
  SwitchOutput12On();
  if (HasFatalFailure()) return;
  ASSERT_EQ(ReceivedCommands("SN1", 7), 1);

  ASSERT_TRUE(Do("open WATCHDOG 1", "IDD_WATCHDOG_SETUP"));
  ASSERT_TRUE(Do("type 1010 115964117", "typed 1010"));
  ASSERT_TRUE(Do("save", "saved WATCHDOG 1"));
  ASSERT_TRUE(Do("close", "closed WATCHDOG 1"));
  host_->Write("panel DIGITAL_OUTPUT");
  ASSERT_TRUE(Do("click 1171", "clicked 1171"));
  ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 OFF"));
  EXPECT_EQ(ReceivedCommands("SN1", 7), 1) << "the watchdog was armed again";
  EXPECT_TRUE(relio::test::WaitUntil([&] {
    return RunnerLog().find("[1] reboot \"115964117\" refused: beyond 4294967 s") != std::string::npos;
  })) << RunnerLog();

  host_->Write("quit");
  EXPECT_FALSE(host_->WaitFor("host stopped").empty());
  EXPECT_EQ(host_->Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, HostSystemLogged, ::testing::Values("shm"));

// Every runner the host starts here finds no board: it is plugged in through the simulator's control
// socket once the runner runs.
class HostSystemBoardOut : public HostSystem {
 protected:
  const char* StartBoards() const override { return nullptr; }
};

// A board that comes back has started afresh, and the core is told the state of its channels; a runner
// started while the board is out gets every object of the tree while the board is absent, and once the
// board is plugged in the timer opens it, binds every object and tells their state.
TEST_P(HostSystemBoardOut, BoardPluggedInLaterWorksAndItsStateIsTold) {
  ASSERT_FALSE(host_->WaitFor("runner registered: ").empty());
  ASSERT_TRUE(Board("plug 1 SN1"));
  BindBoardAndGenerateTree();
  if (HasFatalFailure()) return;
  // Output 2 (object 12) on and input 1 (object 11) on: the core keeps both ON.
  SwitchOutput12On();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Do("close", "closed DIGITAL_OUTPUT 12"));
  ASSERT_TRUE(Board("input SN1 1 1"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 ON"));

  // Unplugged and plugged in again while the runner runs: the board has its output off and reads its
  // input off, and the core is told so; no output is switched.
  Drain("RELIO 1 DISCONNECTED");
  ASSERT_TRUE(Board("unplug SN1"));
  ASSERT_TRUE(Wait("RELIO 1 DISCONNECTED"));
  ASSERT_TRUE(Board("plug 1 SN1"));
  ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
  ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 OFF"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 OFF"));
  EXPECT_TRUE(Do("state DIGITAL_OUTPUT 12", "state DIGITAL_OUTPUT 12: OFF"));
  EXPECT_TRUE(Do("state DIGITAL_INPUT 11", "state DIGITAL_INPUT 11: OFF"));
  EXPECT_EQ(ReceivedCommands("SN1", 6), 0);
  ASSERT_TRUE(Board("input SN1 1 1"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 ON"));
  // The input's object disabled and enabled again is told nothing, not the OFF of the board's start: the
  // core keeps the ON it last heard. The runner takes reacts in order: once the output switched, the
  // enable was answered.
  ASSERT_TRUE(Do("disable DIGITAL_INPUT 11", "disabled DIGITAL_INPUT 11"));
  ASSERT_TRUE(Do("enable DIGITAL_INPUT 11", "enabled DIGITAL_INPUT 11"));
  SwitchOutput12On();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Do("close", "closed DIGITAL_OUTPUT 12"));
  EXPECT_TRUE(Do("state DIGITAL_INPUT 11", "state DIGITAL_INPUT 11: ON"));

  // The runner ends, and starts again with the board out: the core's replay creates every object while
  // the board is absent. Plugged in, the board is opened by the runner's timer with no message of the
  // core, and every object of the tree is bound: the input reports, the output switches. The board is
  // plugged in only once the new runner has tried it (its answer, not one left from before the restart).
  Drain("RELIO 1 DISCONNECTED");
  ASSERT_TRUE(Do("runner kill", "runner ended"));
  ASSERT_TRUE(Wait("SLAVE * DISCONNECTED"));
  ASSERT_TRUE(Do("runner start", "runner started"));
  ASSERT_TRUE(Wait("SLAVE * CONNECTED"));
  ASSERT_TRUE(Wait("SLAVE * CONNECTED"));
  ASSERT_TRUE(Wait("RELIO 1 DISCONNECTED"));
  ASSERT_TRUE(Board("plug 1 SN1"));
  ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 OFF"));
  ASSERT_TRUE(Wait("DIGITAL_OUTPUT 12 OFF"));
  EXPECT_TRUE(Do("state DIGITAL_INPUT 11", "state DIGITAL_INPUT 11: OFF"));
  ASSERT_TRUE(Board("input SN1 1 1"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 ON"));
  SwitchOutput12On();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Do("close", "closed DIGITAL_OUTPUT 12"));

  // Disabled and enabled: the objects stay with the board.
  Drain("RELIO 1 CONNECTED");
  ASSERT_TRUE(Do("disable RELIO 1", "disabled RELIO 1"));
  ASSERT_TRUE(Do("enable RELIO 1", "enabled RELIO 1"));
  ASSERT_TRUE(Wait("RELIO 1 CONNECTED"));
  ASSERT_TRUE(Board("input SN1 1 0"));
  ASSERT_TRUE(Wait("DIGITAL_INPUT 11 OFF"));

  host_->Write("quit");
  EXPECT_FALSE(host_->WaitFor("host stopped").empty());
  EXPECT_EQ(host_->Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, HostSystemBoardOut, ::testing::Values("shm", "tcp"));

}  // namespace
