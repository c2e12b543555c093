// The stand-in core as a program, across processes: relio-host is started with fork/exec and driven
// through its standard input or a script file; a small fake runner registers over shared memory,
// prints the reacts it receives and answers as a runner with boards would. The runner is started by the
// host or by hand, killed with SIGKILL and started again.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "object_lock_holder.h"
#include "peer_process.h"
#include "reserved_port.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

// Lines of one process read up to (and with) the first that starts with a prefix.
struct Seen {
  std::vector<std::string> lines;
  bool found = false;
  bool Has(const std::string& prefix) const {
    for (const auto& line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

Seen ReadUntil(PeerProcess& process, const std::string& prefix,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  Seen seen;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::string line = process.ReadLine(left);
    if (line.empty()) continue;
    seen.lines.push_back(line);
    if (line.rfind(prefix, 0) == 0) {
      seen.found = true;
      break;
    }
  }
  return seen;
}

std::unique_ptr<PeerProcess> StartHost(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {RELIO_HOST_PATH, RELIO_MODULE_PATH};
  arguments.insert(arguments.end(), options.begin(), options.end());
  auto host = std::make_unique<PeerProcess>(arguments);
  EXPECT_TRUE(host->Started());
  EXPECT_FALSE(host->WaitFor("host ready").empty());
  return host;
}

// Sends a command and reads up to the line that tells it was done.
void Expect(PeerProcess& host, const std::string& command, const std::string& done) {
  host.Write(command);
  EXPECT_TRUE(ReadUntil(host, done).found) << command << " never told " << done;
}

// The reacts the runner received up to `count` of the given action, in order.
std::vector<std::string> ReactsUntil(PeerProcess& process, const std::string& action, std::size_t count) {
  std::vector<std::string> reacts;
  std::size_t seen = 0;
  while (seen < count) {
    const std::string line = process.WaitFor("runner: react ");
    if (line.empty()) break;
    reacts.push_back(line.substr(std::string("runner: react ").size()));
    if (line.find("|" + action + "|") != std::string::npos) ++seen;
  }
  return reacts;
}

// Ending a host that has ended already writes to a pipe no one reads any more. The runner's TCP port
// (21204 by default) is moved to one held for the case in this test's own registry, which host and runner
// share.
class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    RegistryKey key(std::string(QivLog::kDefaultRegistryRoot) + "\\ChangePort", true);
    key.WriteString("21204", std::to_string(port_.port()));
  }

  relio::test::ReservedPort port_;
};

// The same, once for each channel the core serves alone.
class HostChannel : public HostProcess, public ::testing::WithParamInterface<const char*> {};

// The runner started by the host: a board is bound from its panel (DISCOVER answered with FOUND, the
// choice saved as CHANGE with "parent_id"), its tree generated, an output switched from its panel and
// confirmed by the runner, and at the end the runner is stopped and unregisters before the host ends.
TEST_P(HostChannel, StartsTheRunnerAndRoutesReactsAndEvents) {
  const std::string channel = GetParam();
  auto host = StartHost({"--runner", RELIO_FAKE_RUNNER_PATH, "--channels", channel});
  const std::string registered = host->WaitFor("runner registered: ");
  EXPECT_NE(registered.find(channel == "tcp" ? " over SOCKET" : " over MMF"), std::string::npos)
      << registered;
  Expect(*host, "wait SLAVE * CONNECTED", "seen SLAVE");

  host->Write("create RELIO 1 1204 Board one");
  // Over TCP a react arrives with an empty "_TRANSPORT_ID" besides its own parameters.
  const std::string create = host->WaitFor("runner: react RELIO|1|CREATE|");
  EXPECT_NE(create.find("parent_id<1204>"), std::string::npos) << create;
  Expect(*host, "wait RELIO 1 DISCONNECTED", "seen RELIO 1 DISCONNECTED");

  host->Write("open RELIO 1");
  EXPECT_FALSE(host->WaitFor("runner: react RELIO||DISCOVER|").empty());
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  Expect(*host, "select 1201 RB3-000456", "selected 1201");
  host->Write("save");
  const std::string change = host->WaitFor("runner: react RELIO|1|CHANGE|");
  EXPECT_NE(change.find("parent_id<1204>"), std::string::npos) << change;
  EXPECT_NE(change.find("serial<RB3-000456>"), std::string::npos) << change;
  Expect(*host, "wait RELIO 1 CONNECTED", "seen RELIO 1 CONNECTED");
  host->Write("state RELIO 1");
  EXPECT_TRUE(ReadUntil(*host, "  serial = RB3-000456").found);

  Expect(*host, "show 1169", "shown 1169");
  host->Write("click 1169");
  const auto creates = ReactsUntil(*host, "CREATE", 30);
  ASSERT_EQ(creates.size(), 30u);
  for (const auto& react : creates) EXPECT_NE(react.find("parent_id<1>"), std::string::npos) << react;
  Expect(*host, "close", "closed RELIO 1");

  Expect(*host, "open DIGITAL_OUTPUT 12", "IDD_DIGITAL_OUTPUT_SETUP");
  host->Write("click 1171");
  EXPECT_FALSE(host->WaitFor("runner: react DIGITAL_OUTPUT|12|ON|").empty());
  Expect(*host, "wait DIGITAL_OUTPUT 12 ON", "seen DIGITAL_OUTPUT 12 ON");
  Expect(*host, "state DIGITAL_OUTPUT 12", "state DIGITAL_OUTPUT 12: ON");
  host->Write("print");
  const Seen panel = ReadUntil(*host, "    Channel");
  ASSERT_TRUE(panel.found);
  EXPECT_NE(panel.lines.back().find("[x] (1171)"), std::string::npos) << panel.lines.back();

  host->Write("quit");
  const Seen end = ReadUntil(*host, "host stopped");
  EXPECT_TRUE(end.found);
  EXPECT_TRUE(end.Has("runner: stopped"));
  EXPECT_TRUE(end.Has("runner unregistered: "));
  EXPECT_EQ(host->Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, HostChannel, ::testing::Values("shm", "tcp"));

// A runner started by hand registers with objects already in the tree, is killed and started again:
// each registration replays OnInit for every object, the boards before their children, each with its
// "parent_id"; while no runner is registered a react is told as not sent.
TEST_F(HostProcess, ReplaysInitBoardsFirstOnEveryRegistration) {
  auto host = StartHost({});
  // Children of a type that sorts before the boards, created before any runner is there.
  Expect(*host, "create RELIO 2 1204", "created RELIO 2");
  Expect(*host, "create DIGITAL_INPUT 5 2", "created DIGITAL_INPUT 5");
  Expect(*host, "create RELIO 1 1204", "created RELIO 1");
  Expect(*host, "create DIGITAL_OUTPUT 3 1", "created DIGITAL_OUTPUT 3");
  Expect(*host, "create WATCHDOG 1 2", "created WATCHDOG 1");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PeerProcess runner({RELIO_FAKE_RUNNER_PATH, "--stdin"});
    ASSERT_TRUE(runner.Started());
    const auto inits = ReactsUntil(runner, "INIT", 5);
    ASSERT_EQ(inits.size(), 5u);
    EXPECT_EQ(inits[0].rfind("RELIO|1|INIT|", 0), 0u) << inits[0];
    EXPECT_EQ(inits[1].rfind("RELIO|2|INIT|", 0), 0u) << inits[1];
    EXPECT_NE(inits[0].find("parent_id<1204>"), std::string::npos);
    for (std::size_t i = 2; i < inits.size(); ++i) {
      const bool underOne = inits[i].rfind("DIGITAL_OUTPUT|3|", 0) == 0;
      EXPECT_NE(inits[i].find(underOne ? "parent_id<1>" : "parent_id<2>"), std::string::npos) << inits[i];
    }
    Expect(*host, "wait SLAVE * CONNECTED", "seen SLAVE");
    runner.Kill();
    Expect(*host, "wait SLAVE * DISCONNECTED", "seen SLAVE");
    Expect(*host, "disable RELIO 1", "react not sent (no runner): RELIO|1|DISABLE_EX|");
  }
  host->Write("quit");
  EXPECT_EQ(host->Finish(), 0);
}

// A host killed outright leaves no runner behind.
TEST_F(HostProcess, RunnerEndsWithAHostKilledOutright) {
  auto host = StartHost({"--runner", RELIO_FAKE_RUNNER_PATH});
  const std::string started = host->WaitFor("runner started: pid ");
  ASSERT_FALSE(started.empty());
  const pid_t pid = std::stoi(started.substr(started.rfind(' ') + 1));
  Expect(*host, "wait SLAVE * CONNECTED", "seen SLAVE");
  host->Kill();
  // Gone, or a zombie its new parent has not reaped yet.
  EXPECT_TRUE(relio::test::WaitUntil([pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    return !stat || text.find(") Z ") != std::string::npos;
  }));
}

// A script file drives the host as the terminal does; the first failing command ends it with its line
// number and exit code 1, and nothing after it runs.
TEST_F(HostProcess, ScriptRunsUntilItsFirstFailingCommand) {
  struct Case {
    const char* name;
    const char* script;
    int exitCode;
    const char* expected;
  };
  const Case cases[] = {
      {"all pass", "# a board\n\ncreate RELIO 1 1204 B\nstate RELIO 1\necho done\n", 0, "done"},
      {"unknown type", "create RELIO 1 1204\nopen NOPE 1\necho after\n", 1,
       "error: line 2 failed: open NOPE 1"},
      {"wait without runner", "wait RELIO 1 CONNECTED 50\necho after\n", 1, "error: line 1 failed:"},
      {"typed name saved and listed",
       "create RELIO 1 1204 B\nopen RELIO 1\ntype 1101 Board  one\nsave\nobjects\n", 0,
       "RELIO 1 under SLAVE 1204 \"Board  one\""},
      {"runner that cannot start", "echo after\n", 0,
       "error: the runner could not start: /nonexistent/Relio.run: no such file"},
      {"refused click", "create RELIO 1 1204\nopen RELIO 1\nclick 1169\necho after\n", 1,
       "error: line 3 failed: click 1169"},
      {"refused click says why", "create RELIO 1 1204\nopen RELIO 1\nclick 1169\n", 1,
       "error: click 1169 refused: control 1169 is hidden (\"show 1169\" shows it)"},
      {"refused typing says why", "create RELIO 1 1204\nopen RELIO 1\ntype 1010 SN\n", 1,
       "error: type 1010 refused: control 1010 is read-only"},
      {"refused choice says why", "create RELIO 1 1204\nopen RELIO 1\nselect 1201 SN9\n", 1,
       "error: select 1201 refused: control 1201 has no item \"SN9\""},
      {"print lists hidden controls", "create RELIO 1 1204\nopen RELIO 1\nprint\n", 0,
       "  hidden: <Generate device tree> (1169)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = relio::test::TempPath(std::string("script_") + std::to_string(&c - cases));
    std::ofstream(path) << c.script;
    PeerProcess host(
        {RELIO_HOST_PATH, RELIO_MODULE_PATH, "--script", path, "--runner", "/nonexistent/Relio.run"});
    const Seen seen = ReadUntil(host, "host stopped");
    EXPECT_TRUE(seen.Has(c.expected)) << ::testing::PrintToString(seen.lines);
    if (c.exitCode != 0) {
      EXPECT_FALSE(seen.Has("after"));
    }
    EXPECT_EQ(host.Finish(), c.exitCode);
  }
}

// A core that cannot serve what it was asked to fails at once, on standard error: its TCP port taken (named,
// with the settings that move it), or no module where it would be installed.
TEST_F(HostProcess, FailsWhenItCannotServe) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\ChangePort", true).WriteString("21204", port);

  const std::string out = relio::test::TempPath("out.txt");
  const std::string err = relio::test::TempPath("err.txt");
  const auto run = [&](const std::string& arguments) {
    const int status = std::system(
        (std::string(RELIO_HOST_PATH) + " " + arguments + " >" + out + " 2>" + err + " </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(std::string(RELIO_MODULE_PATH) + " --channels tcp"), 1);
  const std::string told = relio::test::ReadFile(err);
  EXPECT_NE(told.find("cannot listen for the runner on TCP port " + port), std::string::npos) << told;
  EXPECT_NE(told.find("\"OVC\""), std::string::npos) << told;
  EXPECT_NE(told.find("ChangePort"), std::string::npos) << told;
  EXPECT_EQ(relio::test::ReadFile(out).find("host ready"), std::string::npos);
  ::close(taken);

  // The build folder has no module installed beside the program.
  EXPECT_EQ(run("--channels shm"), 2);
  EXPECT_NE(relio::test::ReadFile(err).find("no module given, and none is installed at "), std::string::npos);
}

// Another process holds the named objects' lock past its bound while the host starts: the host says it cannot
// open its shared-memory mailbox yet and tries again; it says it is ready only once the mailbox listens, and
// a runner is then heard over shared memory.
TEST_F(HostProcess, IsReadyOverSharedMemoryOnlyOnceItsMailboxListens) {
  auto stall = std::make_unique<ObjectLockHolder>();
  ASSERT_TRUE(stall->Held());
  const std::string err = relio::test::TempPath("err.txt");
  PeerProcess host({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"" + err + "\"", RELIO_HOST_PATH,
                    RELIO_MODULE_PATH, "--channels", "shm"});
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(relio::test::WaitUntil(
      [&] {
        return relio::test::ReadFile(err).find(
                   "cannot open the shared-memory mailbox of transport id 1204 yet; trying again") !=
               std::string::npos;
      },
      std::chrono::seconds(60)))
      << relio::test::ReadFile(err);
  for (std::string line; !(line = host.ReadLine(std::chrono::milliseconds(0))).empty();) {
    EXPECT_NE(line.rfind("host ready", 0), 0u) << "ready while it could not hear a runner: " << line;
  }
  stall.reset();
  const std::string ready = host.WaitFor("host ready", std::chrono::seconds(30));
  EXPECT_NE(ready.find("over shared memory"), std::string::npos) << ready;
  PeerProcess runner({RELIO_FAKE_RUNNER_PATH, "--stdin"});
  ASSERT_TRUE(runner.Started());
  Expect(host, "wait SLAVE * CONNECTED", "seen SLAVE");
  runner.Kill();
  host.Write("quit");
  EXPECT_EQ(host.Finish(), 0);
}

// The names in /dev/shm under this test's object-name prefix.
std::set<std::string> ObjectsOfThePrefix() {
  const std::string prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.insert(name);
  }
  return names;
}

// SIGINT (Ctrl-C) and SIGTERM end the host as "quit" does, also while it waits for a command: it stops its
// runner, says so, exits 0 and leaves none of its named objects behind.
TEST_F(HostProcess, ASignalEndsItAsQuitDoes) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::set<std::string> before = ObjectsOfThePrefix();
    auto host = StartHost({"--runner", RELIO_FAKE_RUNNER_PATH});
    Expect(*host, "wait SLAVE * CONNECTED", "seen SLAVE");
    host->Signal(signal);
    EXPECT_TRUE(ReadUntil(*host, "host stopped").found);
    EXPECT_EQ(host->Finish(), 0);
    const std::set<std::string> after = ObjectsOfThePrefix();
    std::vector<std::string> left;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  }
}

}  // namespace
