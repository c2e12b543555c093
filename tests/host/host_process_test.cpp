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
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <platform/kernel_objects.h>

#include "file_text.h"
#include "messaging/MMFChannel.h"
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

// A command line on standard input is taken whole however many reads it takes, as a script's: a name typed
// longer than a terminal's line is saved as typed. A line past the host's limit (1 MiB) runs no part of
// it and is answered with an error that names the limit; the panel keeps what it had, and the commands
// after it run.
TEST_F(HostProcess, TakesALongLineWholeAndRefusesOnePastItsLimit) {
  auto host = StartHost({});
  Expect(*host, "create RELIO 1 1204", "created RELIO 1");
  host->Write("open RELIO 1");
  const std::string name(6000, 'n');
  Expect(*host, "type 1101 " + name, "typed 1101");
  Expect(*host, "save", "saved RELIO 1");
  Expect(*host, "objects", "RELIO 1 under SLAVE 1204 \"" + name + "\"");

  host->Write("type 1101 " + std::string(1u << 20, 'm'));
  Expect(*host, "echo after", "error: a line longer than 1048576 bytes was not run");
  EXPECT_FALSE(host->WaitFor("after").empty());
  Expect(*host, "save", "saved RELIO 1");
  Expect(*host, "objects", "RELIO 1 under SLAVE 1204 \"" + name + "\"");
  EXPECT_EQ(host->Finish(), 0);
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

// The names of the prefix that were not there `before`, one string. The named objects' lock file is none of
// them (a holder of the lock that is not a named-object call, as the stall of a test, leaves it).
std::string ObjectsLeftSince(const std::set<std::string>& before) {
  const std::string lock = std::string(std::getenv("VANTOREL_OBJECT_PREFIX")) + "%lock";
  std::string left;
  for (const std::string& name : ObjectsOfThePrefix())
    if (before.count(name) == 0 && name != lock) left += " " + name;
  return left;
}

// A host whose standard error goes to `err` (appended), for what it says there while it runs.
std::unique_ptr<PeerProcess> StartHostTelling(const std::string& err,
                                              const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"" + err + "\"",
                                        RELIO_HOST_PATH, RELIO_MODULE_PATH};
  arguments.insert(arguments.end(), options.begin(), options.end());
  auto host = std::make_unique<PeerProcess>(arguments);
  EXPECT_TRUE(host->Started());
  return host;
}

// An object of another kind (an event) under the name of the mailbox's input view, held while it lives.
class MailboxNameTaken {
 public:
  MailboxNameTaken()
      : handle_(platform::CreateEventA(nullptr, false, false, mmf::Name("1204", mmf::kIn, "").c_str())) {}
  ~MailboxNameTaken() {
    if (handle_ != nullptr) platform::CloseHandle(handle_);
  }
  MailboxNameTaken(const MailboxNameTaken&) = delete;
  MailboxNameTaken& operator=(const MailboxNameTaken&) = delete;
  bool Made() const { return handle_ != nullptr; }

 private:
  platform::HANDLE handle_;
};

// A core that cannot serve what it was asked to fails at once, on standard error: its TCP port taken (named,
// with the settings that move it), its shared-memory mailbox that cannot be made for a lasting reason, or no
// module where it would be installed.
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
    const int status = std::system(("timeout 60 " + std::string(RELIO_HOST_PATH) + " " + arguments + " >" +
                                    out + " 2>" + err + " </dev/null")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(std::string(RELIO_MODULE_PATH) + " --channels tcp"), 1);
  const std::string told = relio::test::ReadFile(err);
  EXPECT_NE(told.find("cannot listen for the runner on TCP port " + port), std::string::npos) << told;
  EXPECT_NE(told.find("\"OVC\""), std::string::npos) << told;
  EXPECT_NE(told.find("ChangePort"), std::string::npos) << told;
  EXPECT_EQ(relio::test::ReadFile(out).find("host ready"), std::string::npos);
  ::close(taken);

  // Its mailbox's input name taken by an object of another kind lasts: named with its cause. (Bounded, so
  // that a host trying again for ever fails the case.)
  {
    const MailboxNameTaken mailbox;
    ASSERT_TRUE(mailbox.Made());
    EXPECT_EQ(run("--channels shm " + std::string(RELIO_MODULE_PATH)), 1);
    const std::string cause = relio::test::ReadFile(err);
    EXPECT_NE(
        cause.find("relio-host: cannot serve the runner over shared memory: the mailbox of transport id "
                   "1204 cannot be made: Invalid argument (one of its names is taken by an object of "
                   "another kind)\n"),
        std::string::npos)
        << cause;
    EXPECT_EQ(relio::test::ReadFile(out).find("host ready"), std::string::npos);
  }

  // The build folder has no module installed beside the program.
  EXPECT_EQ(run("--channels shm"), 2);
  EXPECT_NE(relio::test::ReadFile(err).find("no module given, and none is installed at "), std::string::npos);
}

// A mailbox that cannot be made for a lasting reason (its input name taken by an object of another kind)
// leaves TCP: the host names the failure and its cause on standard error, is ready over TCP alone and says
// that shared memory is not served; the runner it starts registers over TCP, and the host ends as usual.
TEST_F(HostProcess, ServesTcpWhenItsMailboxCannotBeMade) {
  const std::set<std::string> before = ObjectsOfThePrefix();
  {
    const MailboxNameTaken mailbox;
    ASSERT_TRUE(mailbox.Made());
    const std::string err = relio::test::TempPath("err.txt");
    auto host = StartHostTelling(err, {"--runner", RELIO_FAKE_RUNNER_PATH});
    const std::string ready = host->WaitFor("host ready", std::chrono::seconds(30));
    ASSERT_FALSE(ready.empty()) << relio::test::ReadFile(err);
    EXPECT_NE(ready.find("over TCP port " + std::to_string(port_.port()) + " (not over shared memory)"),
              std::string::npos)
        << ready;
    const std::string told = relio::test::ReadFile(err);
    EXPECT_NE(told.find("cannot serve the runner over shared memory: the mailbox of transport id 1204 cannot "
                        "be made: Invalid argument (one of its names is taken by an object of another "
                        "kind); serving TCP alone"),
              std::string::npos)
        << told;
    const std::string registered = host->WaitFor("runner registered: ");
    EXPECT_NE(registered.find(" over SOCKET"), std::string::npos) << registered;
    host->Write("quit");
    EXPECT_TRUE(ReadUntil(*host, "host stopped").found);
    EXPECT_EQ(host->Finish(), 0);
  }
  EXPECT_EQ(ObjectsLeftSince(before), "");
}

// Another process holds the named objects' lock past its bound while the host starts: the host says it cannot
// open its shared-memory mailbox yet and tries again; it says it is ready only once the mailbox listens, and
// a runner is then heard over shared memory.
TEST_F(HostProcess, IsReadyOverSharedMemoryOnlyOnceItsMailboxListens) {
  auto stall = std::make_unique<ObjectLockHolder>();
  ASSERT_TRUE(stall->Held());
  const std::string err = relio::test::TempPath("err.txt");
  auto started = StartHostTelling(err, {"--channels", "shm"});
  PeerProcess& host = *started;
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

// SIGINT (Ctrl-C) and SIGTERM end the host as "quit" does at any moment: while it waits for a command (it
// stops its runner, and says so), and while it waits for its mailbox, which a stalled process holds up. It
// exits 0 and leaves none of its named objects behind.
TEST_F(HostProcess, ASignalEndsItAsQuitDoes) {
  struct Case {
    const char* name;
    int signal;
    bool stalled;
  };
  const Case cases[] = {
      {"SIGINT waiting for a command", SIGINT, false},
      {"SIGTERM waiting for a command", SIGTERM, false},
      {"SIGTERM waiting for its mailbox", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> before = ObjectsOfThePrefix();
    std::unique_ptr<ObjectLockHolder> stall;
    if (c.stalled) {
      stall = std::make_unique<ObjectLockHolder>();
      ASSERT_TRUE(stall->Held());
    }
    const std::string err = relio::test::TempPath(std::string("err_") + std::to_string(&c - cases));
    auto host = StartHostTelling(err, {"--runner", RELIO_FAKE_RUNNER_PATH});
    if (c.stalled) {
      ASSERT_TRUE(relio::test::WaitUntil(
          [&] { return relio::test::ReadFile(err).find("; trying again") != std::string::npos; },
          std::chrono::seconds(60)))
          << relio::test::ReadFile(err);
    } else {
      ASSERT_FALSE(host->WaitFor("host ready").empty());
      Expect(*host, "wait SLAVE * CONNECTED", "seen SLAVE");
    }
    host->Signal(c.signal);
    const Seen end = ReadUntil(*host, "host stopped");
    EXPECT_TRUE(end.found);
    EXPECT_EQ(end.Has("runner: stopped"), !c.stalled) << "only a ready host started its runner";
    EXPECT_EQ(host->Finish(), 0);
    stall.reset();
    EXPECT_EQ(ObjectsLeftSince(before), "");
  }
}

// What a process's status tells of its memory, in KiB ("VmRSS", "VmHWM" the peak); -1 when unknown.
long MemoryKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// A runner by hand that registered with a host: the host answers it over the channel it serves.
std::unique_ptr<PeerProcess> StartRunnerFor(PeerProcess& host) {
  auto runner = std::make_unique<PeerProcess>(std::vector<std::string>{RELIO_FAKE_RUNNER_PATH, "--stdin"});
  EXPECT_TRUE(runner->Started());
  Expect(host, "wait SLAVE * CONNECTED", "seen SLAVE");
  return runner;
}

// A runner that sends faster than the host's output is read (a paused terminal, a busy script): the host
// keeps a bounded queue, drops the oldest events, says how many, and goes on with the newest.
TEST_F(HostProcess, BoundsWhatItQueuesWhileItsOutputIsNotRead) {
  // Under the address sanitizer, freed memory waits in a quarantine before it is reused: none here, so
  // the host's memory shows what it holds (other builds ignore the variable).
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS",
           ((sanitizer ? std::string(sanitizer) + ":" : std::string()) +
            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
               .c_str(),
           1);
  auto host = StartHost({"--channels", "shm"});
  auto runner = StartRunnerFor(*host);
  const long before = MemoryKiB(host->pid(), "VmRSS");
  ASSERT_GT(before, 0);
  // 12,000 events of 12 KiB, about 140 MiB, while nobody reads what the host prints.
  runner->Write("FLOOD 12000 12288");
  ASSERT_FALSE(runner->WaitFor("runner: flooded", std::chrono::minutes(3)).empty());
  const long peak = MemoryKiB(host->pid(), "VmHWM");
  EXPECT_LT(peak - before, 48 * 1024) << "the host grew from " << before << " KiB to " << peak << " KiB";

  const Seen seen = ReadUntil(*host, "event: FLOOD|last|TICK|", std::chrono::minutes(2));
  EXPECT_TRUE(seen.found);
  EXPECT_TRUE(seen.Has("dropped ")) << "the drop is told";
  Expect(*host, "echo still here", "still here");
  runner->Write("QUIT");
  host->Write("quit");
  EXPECT_EQ(host->Finish(), 0);
}

// A runner that stops reading (held with SIGSTOP, so the shared-memory channel's hand-over waits for it)
// holds only the sending of reacts: the panel it is asked for opens and prints at once, the shell takes the
// next command, and the react goes out once the runner reads again.
TEST_F(HostProcess, AShellCommandNeverWaitsForARunnerThatStoppedReading) {
  auto host = StartHost({"--channels", "shm"});
  auto runner = StartRunnerFor(*host);
  Expect(*host, "create RELIO 1 1204", "created RELIO 1");
  Expect(*host, "wait RELIO 1 DISCONNECTED", "seen RELIO 1 DISCONNECTED");

  runner->Signal(SIGSTOP);
  host->Write("open RELIO 1");
  const Seen opened = ReadUntil(*host, "IDD_RELIO_SETUP");
  ASSERT_TRUE(opened.found);
  EXPECT_FALSE(opened.Has("react: RELIO||DISCOVER|")) << "the runner cannot have taken it";
  EXPECT_FALSE(opened.Has("react not sent")) << "the panel waited for the send to fail";
  host->Write("echo the shell is free");
  const Seen free = ReadUntil(*host, "the shell is free");
  EXPECT_TRUE(free.found);
  EXPECT_FALSE(free.Has("react not sent")) << "the shell waited for the send to fail";

  runner->Signal(SIGCONT);
  EXPECT_FALSE(runner->WaitFor("runner: react RELIO||DISCOVER|").empty());
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  runner->Write("QUIT");
  host->Write("quit");
  EXPECT_EQ(host->Finish(), 0);
}

// The reacts waiting for a runner that stopped reading are bounded too: past the bound a react is told as not
// sent, and the shell still goes on at once.
TEST_F(HostProcess, AReactPastItsBoundIsToldAsNotSent) {
  auto host = StartHost({"--channels", "shm"});
  auto runner = StartRunnerFor(*host);
  Expect(*host, "create RELIO 1 1204", "created RELIO 1");
  Expect(*host, "open RELIO 1", "IDD_RELIO_SETUP");
  // A board whose serial makes every saved CHANGE over 3 KB: 1,600 of them are past the bound (4 MiB).
  // (A command line holds at most 4 KiB.)
  const std::string serial(3000, 'S');
  runner->Write("SEND RELIO||FOUND|brand<TMSL>,model<M>,firmware<1>,serial<" + serial + ">");
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  Expect(*host, "select 1201 " + serial, "selected 1201");

  runner->Signal(SIGSTOP);
  for (int i = 0; i < 1600; ++i) host->Write("save");
  host->Write("echo saved them all");
  const Seen seen = ReadUntil(*host, "saved them all");
  EXPECT_TRUE(seen.found);
  EXPECT_TRUE(seen.Has("react not sent (queue full): RELIO|1|CHANGE|"));
  EXPECT_EQ(std::count(seen.lines.begin(), seen.lines.end(), "saved RELIO 1"), 1600);
  runner->Signal(SIGCONT);
  runner->Write("QUIT");
  host->Write("quit");
  EXPECT_TRUE(ReadUntil(*host, "host stopped").found);
  EXPECT_EQ(host->Finish(), 0);
}

// Text a runner sends prints with its control characters escaped wherever the host shows it (its event
// lines, the panels, the object's state), so it can neither break a line, forge one (the demo's "@@ <n>"
// markers, "host stopped") nor drive the terminal; the values themselves stay byte for byte as sent.
TEST_F(HostProcess, ShowsARunnersControlCharactersEscaped) {
  auto host = StartHost({"--channels", "shm"});
  auto runner = StartRunnerFor(*host);
  Expect(*host, "create RELIO 1 1204", "created RELIO 1");
  Expect(*host, "open RELIO 1", "IDD_RELIO_SETUP");
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  Expect(*host, "wait RELIO * FOUND", "seen RELIO");
  runner->Write(
      "SEND RELIO||FOUND|brand<TMSL>,model<M\\e]0;owned\\x07>,firmware<1>,"
      "serial<S1\\r\\n@@ 9\\nhost stopped\\e[2J>");
  runner->Write("SEND RELIO||FOUND|brand<TMSL>,model<M2>,firmware<1>,serial<S2\\e[1m\\\\n>");
  // Every line from here on is read at once at the end, the events' lines among them.
  host->Write("wait RELIO * FOUND");
  host->Write("wait RELIO * FOUND");
  // Choosing the board typed with its escape sequence as a user's bytes: the runner gets them unchanged.
  host->Write("select 1201 S2\x1b[1m\\n");
  host->Write("save");
  host->Write("print");
  host->Write("state RELIO 1");
  host->Write("echo @@ end");
  EXPECT_NE(runner->WaitFor("runner: react RELIO|1|CHANGE|").find("serial<S2\\x1b[1m\\x5cn>"),
            std::string::npos);
  const Seen seen = ReadUntil(*host, "@@ end");
  ASSERT_TRUE(seen.found);
  for (const auto& line : seen.lines) {
    EXPECT_EQ(line.find_first_of("\x1b\r\x07"), std::string::npos) << line;
    EXPECT_NE(line, "@@ 9");
    EXPECT_NE(line, "host stopped");
  }
  const auto anyLineHas = [&](const std::string& text) {
    return std::any_of(seen.lines.begin(), seen.lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(anyLineHas("model<M\\x1b]0;owned\\x07>")) << "the event line";
  EXPECT_TRUE(anyLineHas("serial<S1\\r\\n@@ 9\\nhost stopped\\x1b[2J>")) << "the event line";
  EXPECT_TRUE(anyLineHas("S1\\r\\n@@ 9\\nhost stopped\\x1b[2J")) << "the device list";
  EXPECT_TRUE(anyLineHas("  serial = S2\\x1b[1m\\\\n")) << "the stored parameter";
  runner->Write("QUIT");
  host->Write("quit");
  EXPECT_EQ(host->Finish(), 0);
}

// Both programs of the host find the module by one rule: the one named, else the one installed with the
// program (the library folder's relio/Relio.mdl beside its bin/); without either they name the place
// looked at and end with a usage error.
TEST_F(HostProcess, BothProgramsFindTheInstalledModule) {
  namespace fs = std::filesystem;
  const std::string prefix = relio::test::MakeTempDir("installed");
  fs::create_directories(prefix + "/bin");
  const fs::path module = fs::path(prefix + "/bin") / RELIO_HOST_MODULE_FROM_BIN;
  fs::create_directories(module.parent_path());
  fs::create_symlink(RELIO_MODULE_PATH, module);
  const std::string script = relio::test::TempPath("script");
  std::ofstream(script) << "echo found\n";
  struct Case {
    const char* name;
    const char* built;
    std::string arguments;
    const char* found;
  };
  const Case cases[] = {
      {"relio-host", RELIO_HOST_PATH, "--channels shm --script " + script, "found"},
      {"relio-host-demo", RELIO_HOST_DEMO_PATH, "", "demo finished: every step as expected"},
  };
  const std::string out = relio::test::TempPath("out.txt");
  const std::string err = relio::test::TempPath("err.txt");
  const auto run = [&](const std::string& program, const std::string& arguments) {
    const int status =
        std::system((program + " " + arguments + " >" + out + " 2>" + err + " </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where it was built, nothing is installed beside it.
    EXPECT_EQ(run(c.built, c.arguments), 2);
    const std::string told = relio::test::ReadFile(err);
    EXPECT_NE(told.find(std::string(c.name) + ": no module given, and none is installed at "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("usage: " + std::string(c.name)), std::string::npos) << told;

    // Installed, it finds the module.
    const std::string installed = prefix + "/bin/" + c.name;
    fs::copy_file(c.built, installed);
    EXPECT_EQ(run(installed, c.arguments), 0) << relio::test::ReadFile(err);
    EXPECT_NE(relio::test::ReadFile(out).find(c.found), std::string::npos) << relio::test::ReadFile(out);
  }
}

// The host's log is named after the program ("relio-host.log"), not a nameless hidden ".log".
TEST_F(HostProcess, NamesItsLogAfterItself) {
  const std::string script = relio::test::TempPath("script");
  std::ofstream(script) << "echo done\n";
  const std::string err = relio::test::TempPath("err.txt");
  const int status =
      std::system(("VANTOREL_DEBUG_STDERR=1 " + std::string(RELIO_HOST_PATH) + " " + RELIO_MODULE_PATH +
                   " --channels tcp --script " + script + " >/dev/null 2>" + err + " </dev/null")
                      .c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  const std::string told = relio::test::ReadFile(err);
  EXPECT_NE(told.find("Process 'relio-host': write log to: '"), std::string::npos) << told;
  EXPECT_NE(told.find("/relio-host.log'"), std::string::npos) << told;
  EXPECT_EQ(told.find("Process ''"), std::string::npos) << told;
}

}  // namespace
