// The runner as a process: a test build of Relio.run (the SDK linked with the board simulator) started with
// fork/exec, and this test process playing the core on the shared-memory channel. Single instance, stop by
// signal with the unregistration, reconnection after a lost core, stop during floods, a crash, and a
// restart that rebinds from the replayed reacts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidsim/control_client.h>
#include <netinet/in.h>
#include <platform/kernel_objects.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "messaging/Msg.h"
#include "messaging/React.h"
#include "messaging/ServerTransportMMF.h"
#include "messaging/ServerTransportSocket.h"
#include "messaging/SlaveServer.h"
#include "object_lock_holder.h"
#include "reserved_port.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"
#include "thread_state.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using relio::test::WaitUntil;

namespace {

#define BOARD_SN1 "serial<SN1>,brand<TMSL>,model<RELIO-A2>,firmware<273>"

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The named objects of this test's prefix in /dev/shm (the namespace's lock file is bookkeeping, not one).
std::vector<std::string> NamedObjectsLeft() {
  const char* prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  std::vector<std::string> left;
  if (prefix == nullptr || *prefix == '\0') return left;
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name != std::string(prefix) + "%lock") {
      left.push_back(name);
    }
  }
  return left;
}

// Every file of a folder with its content.
std::map<std::string, std::string> FolderContent(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    content[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return content;
}

// The core's receiver: the text form of every message from the runner.
class CoreInbox : public Receiver {
 public:
  void OnReceive(CNetObject* object) override {
    const Msg* msg = AsMsg(object);
    if (msg == nullptr) return;
    std::function<void(const Msg&)> hook;
    {
      std::lock_guard<std::mutex> hold(lock_);
      texts_.push_back(msg->ToSortedText());
      hook = onMessage;
    }
    if (hook) hook(*msg);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return texts_;
  }
  std::size_t Count(const std::string& part) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t count = 0;
    for (const auto& text : texts_) count += text.find(part) != std::string::npos ? 1 : 0;
    return count;
  }
  // Called on the core's receiving thread after each message was recorded.
  void SetHook(std::function<void(const Msg&)> hook) {
    std::lock_guard<std::mutex> hold(lock_);
    onMessage = std::move(hook);
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
  std::function<void(const Msg&)> onMessage;
};

class RunnerProcess : public testing::Test {
 protected:
  void SetUp() override {
    folder = relio::test::MakeTempDir("runner");
    RegistryKey debug(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    debug.WriteInt("DebugLevel", 3);
    debug.WriteInt("DebugFlushPeriod", 50);
    // This process plays the core and logs at the same level: its log goes into the case's folder, not
    // beside the test program.
    QivLog::GetProcessLogger(folder);
    // Both ends take the TCP port from "OVC" plus the transport id: a port held for the case.
    RegistryKey(QivLog::kDefaultRegistryRoot, true).WriteInt("OVC", port_.port() - 1204);
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    StopCore();
  }

  // The core on the shared-memory channel, or on TCP alone.
  void StartCore(bool tcp = false) {
    core = std::make_unique<SlaveServer>();
    ServerTransport* transport = nullptr;
    if (tcp) {
      transport = new ServerTransportSocket();
    } else {
      transport = new ServerTransportMMF(20480, 20480);
    }
    core->AddTransport(transport);
    core->SetReceiver(&inbox);
    ASSERT_EQ(transport->Listen("1204"), 1);
  }
  void StopCore() { core.reset(); }

  // Sends a React given in its text form to the runner registered as `slave`.
  bool SendReact(const std::string& slave, const std::string& text) {
    Sender* sender = core->FindSender(slave);
    if (sender == nullptr) return false;
    auto* react = new React();
    react->ParseText(text);
    const int sent = sender->Send(react);
    react->Release();
    sender->Release();
    return sent != 0;
  }

  // The full name the runner registered with, once the core has seen `count` registrations (a board's
  // "RELIO|1|CONNECTED|" is none).
  std::string WaitForRegistration(std::size_t count = 1) {
    std::string name;
    WaitUntil([&] {
      std::size_t registrations = 0;
      for (const auto& text : inbox.Texts()) {
        if (text.rfind("SLAVE|", 0) != 0 || text.find("|CONNECTED|") == std::string::npos) continue;
        name = text.substr(6, text.find('|', 6) - 6);
        ++registrations;
      }
      return registrations >= count;
    });
    return name;
  }

  // Standard output and standard error go to `output` (stdout.txt when empty), or standard error to
  // `errors` when given.
  pid_t Launch(const std::vector<std::string>& args = {"RelioTest"}, const std::string& input = "/dev/null",
               const std::string& output = "", const std::string& errors = "") {
    const std::string exePath = folder + "/Relio.run";
    const std::string socket = folder + "/sim.sock";
    const std::string out = output.empty() ? folder + "/stdout.txt" : output;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("VANTOREL_EXE_PATH", exePath.c_str(), 1);
      ::setenv("VANTOREL_HIDSIM_BOARDS", "1:SN1", 1);
      ::setenv("VANTOREL_HIDSIM_SOCKET", socket.c_str(), 1);
      ::setenv("VANTOREL_RUNNER_TIMER_MS", "100", 1);
      // Long enough for a core's answer under a sanitizer on a busy machine, short for a core that is absent.
      ::setenv("VANTOREL_RUNNER_CONNECT_WAIT_MS", "1500", 1);
      // A session of its own: a terminal opened next becomes its controlling terminal, which tells it
      // when the terminal goes.
      if (ownSession) ::setsid();
      if (ignoreHangUp) ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
      const int in = ::open(input.c_str(), O_RDWR);
      ::dup2(in, STDIN_FILENO);
      const int written = ::open(out.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
      ::dup2(written, STDOUT_FILENO);
      ::dup2(errors.empty() ? written : ::open(errors.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600),
             STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(RUNNER_PROGRAM)};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(RUNNER_PROGRAM, argv.data());
      ::_exit(127);
    }
    running.push_back(pid);
    return pid;
  }

  // The exit code, 128 + signal when killed by one, or -1 when it did not end in time.
  int WaitForExit(pid_t pid, std::chrono::milliseconds patience = 20s) {
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, patience);
    if (!ended) return -1;
    std::erase(running, pid);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

  std::string Log() const { return ReadFile(folder + "/relio.log"); }
  bool WaitForLog(const std::string& text, std::size_t count = 1) {
    return WaitUntil([&] { return CountOf(Log(), text) >= count; });
  }
  bool Simulator(const std::string& line) {
    std::string failure;
    const auto reply = hidsim::SendControlLine(folder + "/sim.sock", line, 5s, failure);
    return reply && reply->ok;
  }

  relio::test::ReservedPort port_;
  std::string folder;
  bool ownSession = false;    // the next runner starts a session of its own
  bool ignoreHangUp = false;  // and with SIGHUP ignored
  CoreInbox inbox;
  std::unique_ptr<SlaveServer> core;
  std::vector<pid_t> running;
};

TEST_F(RunnerProcess, SecondInstanceExitsWithItsWarning) {
  const pid_t first = Launch();
  ASSERT_TRUE(WaitForLog("Relio STARTED"));
  // With the log off the reason still reaches standard error.
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true).WriteString("DebugLevel", "0");
  const pid_t second = Launch({"RelioTest"}, "/dev/null", folder + "/second.out", folder + "/second.err");
  EXPECT_EQ(WaitForExit(second), 1);
  EXPECT_EQ(ReadFile(folder + "/second.out"), "");
  EXPECT_EQ(ReadFile(folder + "/second.err"),
            "Relio.sim: Duplicate App Instance. Exit! (another runner is running)\n");
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitForExit(first), 0);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Loaded Dravo 1:1:5"), 1u);  // the second made no SDK object
  EXPECT_EQ(CountOf(log, "Relio STARTED"), 1u);
  EXPECT_EQ(CountOf(log, "Relio STOPPED"), 1u);
}

// Another process holds the named objects' lock past its 5 s bound while the runner starts. A creation that
// times out tells nothing about another runner: the runner tries again, and once the holder lets go it
// starts, registers and writes its log. When the lock stays held for the whole of its bound, it ends saying
// it could not tell, never that it is a duplicate.
TEST_F(RunnerProcess, AStallOfTheNamedObjectsLockAtStartIsWaitedOutAndNeverTakenForADuplicate) {
  constexpr const char* kRetry = "Cannot tell whether another App Instance runs: time-out. Trying again";
  StartCore();
  // The log's lines also go to the debugger output, which the runner mirrors to its standard error.
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true).WriteDword("DebugOptions", 0x11);
  ::setenv("VANTOREL_DEBUG_STDERR", "1", 1);
  auto stall = std::make_unique<ObjectLockHolder>();
  ASSERT_TRUE(stall->Held());
  const std::string errors = folder + "/stderr.txt";
  const pid_t runner = Launch({"RelioTest"}, "/dev/null", "", errors);
  ::unsetenv("VANTOREL_DEBUG_STDERR");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(errors).find(kRetry) != std::string::npos; }, 60s))
      << ReadFile(errors);
  stall.reset();
  EXPECT_FALSE(WaitForRegistration().empty()) << ReadFile(errors);
  EXPECT_TRUE(WaitForLog("Relio STARTED"));
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0);
  EXPECT_EQ(CountOf(Log(), "Duplicate App Instance"), 0u);
  EXPECT_EQ(CountOf(ReadFile(errors), "Duplicate App Instance"), 0u);

  // Held for longer than the runner tries (its bound shortened to one attempt).
  stall = std::make_unique<ObjectLockHolder>();
  ASSERT_TRUE(stall->Held());
  ::setenv("VANTOREL_RUNNER_INSTANCE_WAIT_MS", "1", 1);
  const std::string undecided = folder + "/undecided.txt";
  const pid_t second = Launch({"RelioTest"}, "/dev/null", "", undecided);
  ::unsetenv("VANTOREL_RUNNER_INSTANCE_WAIT_MS");
  EXPECT_EQ(WaitForExit(second, 60s), 1);
  stall.reset();
  const std::string complaint = ReadFile(undecided);
  EXPECT_NE(
      complaint.find("Relio.sim: Cannot tell whether another App Instance runs: creating VANTOREL_RELIO "
                     "timed out. Exit!\n"),
      std::string::npos)
      << complaint;
  EXPECT_EQ(CountOf(complaint, "Duplicate App Instance"), 0u);
}

TEST_F(RunnerProcess, StartsWithoutCoreThenReconnectsAndUnregistersOnSigterm) {
  const pid_t runner = Launch();
  ASSERT_TRUE(WaitForLog("Core not found. Continue?"));
  StartCore();
  const std::string slave = WaitForRegistration();
  ASSERT_FALSE(slave.empty());
  EXPECT_TRUE(WaitForLog("reconnected"));
  EXPECT_NE(inbox.Texts().back().find("TRANSPORT_ID<1204>"), std::string::npos) << inbox.Texts().back();
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("SLAVE|" + slave + "|DISCONNECTED|") == 1; }));
  EXPECT_NE(Log().find("Relio STOPPED"), std::string::npos);
}

TEST_F(RunnerProcess, RegistersAndUnregistersOverTcp) {
  StartCore(true);
  const pid_t runner = Launch();
  const std::string slave = WaitForRegistration();
  ASSERT_FALSE(slave.empty());
  EXPECT_NE(inbox.Texts().back().find("TRANSPORT_TYPE<SOCKET>"), std::string::npos) << inbox.Texts().back();
  ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 1; }));
  ASSERT_TRUE(SendReact(slave, "DIGITAL_INPUT|14|CREATE|parent_id<1>,chan<4>"));
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 2; }));
  ASSERT_TRUE(Simulator("input SN1 4 1"));
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("DIGITAL_INPUT|14|ON|") == 1; }));
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("SLAVE|" + slave + "|DISCONNECTED|") == 1; }));
  EXPECT_NE(Log().find("Relio STOPPED"), std::string::npos);
}

TEST_F(RunnerProcess, LostSharedMemoryCoreIsReconnectedByTheTimer) {
  StartCore();
  const pid_t runner = Launch();
  const std::string slave = WaitForRegistration();
  ASSERT_FALSE(slave.empty());
  StopCore();
  StartCore();
  ASSERT_FALSE(WaitForRegistration(2).empty());
  EXPECT_TRUE(WaitForLog("reconnected"));
  // The new connection carries reacts and events.
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1));
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 1; }));
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
}

TEST_F(RunnerProcess, SigtermDuringFloodsEndsInBoundedTime) {
  // The floods log faster than the writer's period lets the default queue hold, and an overflow drops the
  // oldest lines ("Relio STOPPED" among them when the board's last events follow it); room for all of them.
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true)
      .WriteInt("DebugQueueMaxLines", 1000000);
  std::mt19937 random(12345);
  for (int round = 0; round < 3; ++round) {
    StartCore();
    const std::size_t before = inbox.Count("|DISCONNECTED|");
    const pid_t runner = Launch();
    const std::string slave = WaitForRegistration(static_cast<std::size_t>(round) + 1);
    ASSERT_FALSE(slave.empty());
    // The core takes the registration a moment before it can send to the new slave.
    ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
    for (int chan = 0; chan < 16; ++chan) {
      SendReact(slave, "DIGITAL_INPUT|1" + std::to_string(chan) + "|CREATE|parent_id<1>,chan<" +
                           std::to_string(chan) + ">");
    }
    SendReact(slave, "WATCHDOG|30|CREATE|parent_id<1>,reboot<1>,boot<300>,repeat<3>");
    SendReact(slave, "TEMPERATURE_SENSOR|40|CREATE|parent_id<1>,deviation<0>,maximum<60>,minimum<-30>");
    const auto inputEvents = [&] { return inbox.Count("|ON|") + inbox.Count("|OFF|"); };
    const std::size_t eventsBefore = inputEvents();
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      for (int i = 0; !stop; ++i) {
        Simulator("input SN1 " + std::to_string(i % 16) + " " + std::to_string(i / 16 % 2));
        Simulator("sensor SN1 temperature " + std::to_string(40 + i % 30));
      }
    });
    // The signal comes while the flood's events flow, after a different number of them each round.
    const std::size_t events = 1 + random() % 100;
    EXPECT_TRUE(WaitUntil([&] { return inputEvents() >= eventsBefore + events; })) << "round " << round;
    ::kill(runner, SIGTERM);
    const int code = WaitForExit(runner, 15s);
    stop = true;
    flood.join();
    EXPECT_EQ(code, 0) << "round " << round;
    EXPECT_TRUE(WaitUntil([&] { return inbox.Count("|DISCONNECTED|") > before; })) << "round " << round;
    EXPECT_EQ(CountOf(Log(), "Relio STOPPED"), static_cast<std::size_t>(round) + 1);
    StopCore();
  }
}

// A terminal for the runner's standard input; the console mirror goes to stdout.txt.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Not inherited by the runner: closing it here must close the terminal.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    path_ = ::ptsname(master_);
  }
  ~Terminal() { Close(); }
  // Closes the terminal as its window closing does: its session gets SIGHUP.
  void Close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& Path() const { return path_; }
  void Type(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Types `text` without a line end, then ends the input as a person does at the terminal: the end-of-file
  // key (Ctrl-D) hands over the text typed so far, and pressed again at once it ends the input.
  void TypeThenEnd(const std::string& text) {
    const std::string typed = text + "\x04\x04";
    EXPECT_EQ(::write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }
  // Waits until `reader`, the process whose main thread reads this terminal in its message loop, has read
  // and handled every line typed, `last` being the last one: the terminal echoed it (so it holds them all),
  // nothing is left to read, and then the loop sleeps in its poll again, which comes after the lines read.
  bool WaitUntilHandled(const std::string& last, pid_t reader) {
    if (!WaitFor(last)) return false;
    const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    const bool read = relio::test::WaitUntil([slave] {
      int unread = 0;
      return ::ioctl(slave, FIONREAD, &unread) == 0 && unread == 0;
    });
    ::close(slave);
    return read && relio::test::WaitUntil([reader] {
             const long call = relio::test::SleepingInSyscall(static_cast<std::uint32_t>(reader));
#ifdef SYS_poll
             if (call == SYS_poll) return true;
#endif
             return call == SYS_ppoll;
           });
  }
  // Reads what the terminal shows until `text` came (counted from after the last text waited for).
  bool WaitFor(const std::string& text, std::chrono::milliseconds patience = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const std::size_t at = shown_.find(text);
      if (at != std::string::npos) {
        shown_.erase(0, at + text.size());
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) return false;  // no process has the terminal open any more
      shown_.append(buffer, static_cast<std::size_t>(count));
    }
  }

 private:
  int master_ = -1;
  std::string path_;
  std::string shown_;
};

TEST_F(RunnerProcess, ConsoleIsShownOnRequestAndTerminalLinesAct) {
  Terminal terminal;
  StartCore();
  const pid_t runner = Launch({"RelioTest"}, terminal.Path());
  const std::string slave = WaitForRegistration();
  ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 1; }));
  const std::string out = folder + "/stdout.txt";
  ::kill(runner, SIGUSR1);
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(out).find("SEND: RELIO|1|CONNECTED|\n") != std::string::npos; }));
  EXPECT_NE(ReadFile(out).find("RECV: RELIO|1|CREATE|brand<TMSL>"), std::string::npos);

  terminal.Type("close");
  terminal.Type("exit");  // menu commands act only while the console is shown
  ASSERT_TRUE(WaitForLog("SEND: RELIO|1|CONNECTED|"));
  ASSERT_TRUE(terminal.WaitUntilHandled("exit", runner));  // both lines, before the next react
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 2; }));
  EXPECT_EQ(ReadFile(out).find("RECV: RELIO|1|CHANGE|"), std::string::npos);  // hidden

  terminal.Type("show");  // shown again: the whole console, the change included
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(out).find("RECV: RELIO|1|CHANGE|") != std::string::npos; }));
  EXPECT_EQ(WaitForExit(runner, 0ms), -1);  // it read "show" after "exit", so that did not end it
  terminal.Type("exit");
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("SLAVE|" + slave + "|DISCONNECTED|") == 1; }));
}

// "exit" typed as the terminal's last words, without a line end, then the end of input: the runner exits as
// on a whole line, and unregisters.
TEST_F(RunnerProcess, ExitTypedJustBeforeTheInputEndsIsTaken) {
  Terminal terminal;
  StartCore();
  const pid_t runner = Launch({"RelioTest"}, terminal.Path());
  const std::string slave = WaitForRegistration();
  ASSERT_FALSE(slave.empty());
  terminal.Type("show");  // "exit" acts while the console is shown
  terminal.TypeThenEnd("exit");
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("SLAVE|" + slave + "|DISCONNECTED|") == 1; }));
}

TEST_F(RunnerProcess, ShownConsoleOnAPipeNobodyReadsBlocksNothing) {
  const std::string pipe = folder + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  StartCore();
  const pid_t runner = Launch({"RelioTest"}, "/dev/null", pipe);
  const std::string slave = WaitForRegistration();
  ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
  ASSERT_TRUE(SendReact(slave, "DIGITAL_INPUT|14|CREATE|parent_id<1>,chan<4>"));
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 2; }));
  ::kill(runner, SIGUSR1);
  // Far more console text than the pipe holds: every event still reaches the core.
  constexpr std::size_t kChanges = 1200;
  for (std::size_t i = 0; i < kChanges; ++i)
    ASSERT_TRUE(Simulator(std::string("input SN1 4 ") + (i % 2 == 0 ? "1" : "0")));
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("DIGITAL_INPUT|14|") == kChanges; }));
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0);
}

TEST_F(RunnerProcess, IconRequestIsIgnoredWithoutDebugLevel) {
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true).WriteString("DebugLevel", "0");
  StartCore();
  const pid_t runner = Launch();
  const std::string slave = WaitForRegistration();
  ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 1; }));
  ::kill(runner, SIGUSR1);
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
  EXPECT_EQ(ReadFile(folder + "/stdout.txt").find("RECV:"), std::string::npos);
}

// With no core at start the question is answered Yes, and the console is shown only where "DebugLevel"
// lets it be and someone can see it: without a terminal it stays hidden (so standard output does not grow
// for the whole run), and level 0 never shows it. The log's own level (Debug\relio) is kept at 3 so that the
// question can be waited for in the log whatever the console's level.
TEST_F(RunnerProcess, ConsoleAfterTheQuestionIsShownOnlyWhereItMayBe) {
  RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug\\relio", true)
      .WriteString("DebugLevel", "3");
  const struct {
    const char* name;
    const char* level;  // "DebugLevel" of the Debug key, which decides whether the console may be shown
    bool terminal;
    bool shown;
  } cases[] = {
      {"no terminal, level 0", "0", false, false},
      {"no terminal, level 2", "2", false, false},
      {"terminal answered Yes, level 0", "0", true, false},
      {"terminal answered Yes, level 2", "2", true, true},
  };
  std::size_t unasked = 0;  // the rounds without a terminal, whose question goes to the log
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t round = static_cast<std::size_t>(&c - cases) + 1;
    RegistryKey(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true)
        .WriteString("DebugLevel", c.level);
    const std::string out = folder + "/stdout" + std::to_string(round) + ".txt";
    Terminal terminal;
    const pid_t runner = c.terminal ? Launch({"RelioTest"}, terminal.Path(), terminal.Path(), out)
                                    : Launch({"RelioTest"}, "/dev/null", out);
    if (c.terminal) {
      ASSERT_TRUE(terminal.WaitFor("Core not found. Continue? [y/n] "));
      terminal.Type("y");
      ASSERT_TRUE(terminal.WaitUntilHandled("y", runner));
    } else {
      ASSERT_TRUE(WaitForLog("Core not found. Continue? (no terminal: Yes)", ++unasked));
    }
    StartCore();
    const std::string slave = WaitForRegistration(round);
    ASSERT_FALSE(slave.empty());
    ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == round; }));
    if (c.shown) {
      EXPECT_TRUE(terminal.WaitFor("SEND: RELIO|1|CONNECTED|"));
    }
    ::kill(runner, SIGTERM);
    EXPECT_EQ(WaitForExit(runner), 0);
    StopCore();
    // What the runner wrote: the terminal's rest (read until nobody has it open) or its output file.
    const bool console =
        c.terminal ? terminal.WaitFor("RECV:") : ReadFile(out).find("RECV:") != std::string::npos;
    if (!c.shown) {
      EXPECT_FALSE(console) << ReadFile(out);
    }
  }
}

// The console's load and save from the terminal, while it is shown: "save FILE" writes its text as it is,
// "load FILE" puts a file's text in its place (shown at once), and a path that cannot be used is reported
// on standard error and changes nothing. Blanks around FILE are trimmed at both ends, and a name with a
// control character is refused (shown escaped). Hidden, neither acts.
TEST_F(RunnerProcess, ConsoleLoadAndSaveFromTheTerminal) {
  Terminal terminal;
  StartCore();
  const std::string errors = folder + "/stderr.txt";
  const pid_t runner = Launch({"RelioTest"}, terminal.Path(), terminal.Path(), errors);
  const std::string slave = WaitForRegistration();
  ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 1; }));

  terminal.Type("save " + folder + "/hidden.txt");  // hidden: not a command
  terminal.Type("show");
  ASSERT_TRUE(terminal.WaitFor("SEND: RELIO|1|CONNECTED|"));
  terminal.Type("save " + folder + "/saved.txt");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(folder + "/saved.txt").find("CONNECTED") != std::string::npos; }));
  const std::string saved = ReadFile(folder + "/saved.txt");
  EXPECT_NE(saved.find("RECV: RELIO|1|CREATE|brand<TMSL>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("SEND: RELIO|1|CONNECTED|\r\n"), std::string::npos)
      << saved;  // as the console holds it
  EXPECT_FALSE(fs::exists(folder + "/hidden.txt"));

  { std::ofstream(folder + "/in.txt", std::ios::binary) << "loaded one\r\nloaded two\r\n"; }
  ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
  terminal.Type("load " + folder + "/missing.txt");
  terminal.Type("load " + folder + "/pipe");  // refused at once, no wait for a writer
  terminal.Type("save " + folder);
  terminal.Type("load");
  terminal.Type("save " + folder + "/odd\x1b[2Jname");
  terminal.Type("load \t " + folder + "/in.txt \t");
  ASSERT_TRUE(terminal.WaitFor("loaded one\r\nloaded two\r\n"));  // the terminal ends its lines so
  terminal.Type("save  " + folder + "/again.txt  ");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/again.txt"); }));
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(folder + "/again.txt") == "loaded one\r\nloaded two\r\n"; }))
      << ReadFile(folder + "/again.txt");
  EXPECT_FALSE(fs::exists(folder + "/again.txt  "));
  EXPECT_FALSE(fs::exists(folder + "/odd\x1b[2Jname"));
  EXPECT_EQ(ReadFile(errors), "Relio.sim: cannot load '" + folder +
                                  "/missing.txt': No such file or directory\n"
                                  "Relio.sim: cannot load '" +
                                  folder +
                                  "/pipe': not a regular file\n"
                                  "Relio.sim: cannot save '" +
                                  folder +
                                  "': Is a directory\n"
                                  "Relio.sim: cannot load '': no file name\n"
                                  "Relio.sim: cannot save '" +
                                  folder + "/odd\\x1b[2Jname': a control character in the file name\n");

  // The console goes on: a new message follows the loaded text.
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
  EXPECT_TRUE(terminal.WaitFor("RECV: RELIO|1|CHANGE|"));
  terminal.Type("exit");
  EXPECT_EQ(WaitForExit(runner), 0);
}

// A board unplugged through the simulator's control socket: the runner tells the core DISCONNECTED on its
// own and at the board's next CHANGE; plugged in again, the board is opened again and its input bound again
// without a message of the core.
TEST_F(RunnerProcess, UnpluggedBoardIsToldGoneAndOpenedAgainWhenBack) {
  StartCore();
  const pid_t runner = Launch();
  const std::string slave = WaitForRegistration();
  ASSERT_FALSE(slave.empty());
  ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
  ASSERT_TRUE(SendReact(slave, "DIGITAL_INPUT|14|CREATE|parent_id<1>,chan<4>"));
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 2; }));

  ASSERT_TRUE(Simulator("unplug SN1"));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|DISCONNECTED|") == 1; })) << Log();
  ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|DISCONNECTED|") == 2; }));
  EXPECT_EQ(inbox.Count("RELIO|1|CONNECTED|"), 2u);

  ASSERT_TRUE(Simulator("plug 1 SN1"));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 3; })) << Log();
  ASSERT_TRUE(Simulator("input SN1 4 1"));
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count("DIGITAL_INPUT|14|ON|") == 1; })) << Log();
  ::kill(runner, SIGTERM);
  EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
  EXPECT_FALSE(fs::exists(folder + "/sim.sock")) << "the runner left its simulator's control socket";
}

// What a person gets from the command line: help and version on standard output, an unknown option
// refused by name with exit code 2, before or after a request for help; none of them starts a runner (no
// log, no instance).
TEST_F(RunnerProcess, HelpVersionAndUnknownOptions) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;  // a text standard output starts with
    const char* err;  // standard error, whole
  } cases[] = {
      {{"--help"}, 0, "usage: Relio.sim [SLAVE_NAME]\n", ""},
      {{"RelioTest", "-h"}, 0, "usage: Relio.sim [SLAVE_NAME]\n", ""},
      {{"--version"}, 0, "Relio.sim 1.0.0\n", ""},
      {{"--verbose", "--help"},
       2,
       "",
       "Relio.sim: unknown option '--verbose'\nTry 'Relio.sim --help' for more information.\n"},
      {{"--help", "--verbose"},
       2,
       "",
       "Relio.sim: unknown option '--verbose'\nTry 'Relio.sim --help' for more information.\n"},
      {{"--version", "RelioTest", "-x"},
       2,
       "",
       "Relio.sim: unknown option '-x'\nTry 'Relio.sim --help' for more information.\n"},
      {{"RelioTest", "--verbose"},
       2,
       "",
       "Relio.sim: unknown option '--verbose'\nTry 'Relio.sim --help' for more information.\n"},
      {{"-"}, 2, "", "Relio.sim: unknown option '-'\nTry 'Relio.sim --help' for more information.\n"},
  };
  // The settings as the case found them: answering reads and writes none.
  const std::string registry = std::getenv("VANTOREL_REGISTRY_DIR");
  const auto settings = FolderContent(registry);
  ASSERT_FALSE(settings.empty());
  for (const auto& c : cases) {
    const std::string out = folder + "/cli.out", err = folder + "/cli.err";
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    EXPECT_EQ(WaitForExit(Launch(c.args, "/dev/null", out, err)), c.code) << c.args[0];
    EXPECT_EQ(ReadFile(out).rfind(c.out, 0), 0u) << c.args[0] << ": " << ReadFile(out);
    EXPECT_EQ(ReadFile(err), c.err) << c.args[0];
    EXPECT_EQ(FolderContent(registry), settings) << c.args[0];
    if (ReadFile(out).rfind("usage: ", 0) != 0) continue;
    // The argument, the settings, the log and the console.
    for (const char* topic : {"SLAVE_NAME", "Core IP Address", "DebugLevel", "relio.log", "SIGUSR1", "show"})
      EXPECT_NE(ReadFile(out).find(topic), std::string::npos) << topic;
  }
  EXPECT_FALSE(fs::exists(folder + "/relio.log"));
}

// With no core, the runner on a terminal asks whether to go on; signals act at once while it asks, and
// the answers do what they say (No ends the start-up with exit code 1 and its reason on standard error).
TEST_F(RunnerProcess, QuestionOnATerminalLeavesSignalsActing) {
  const struct {
    const char* name;
    int signal;          // sent while it asks, or 0
    const char* answer;  // typed while it asks, or null
    int code;
    const char* text;  // a further text the terminal shows
  } cases[] = {
      {"SIGTERM", SIGTERM, nullptr, 0, ""},
      {"SIGINT", SIGINT, nullptr, 0, ""},
      {"SIGHUP", SIGHUP, nullptr, 0, ""},
      {"SIGQUIT", SIGQUIT, nullptr, 0, ""},
      {"No", 0, "n", 1, "Relio.sim: Core not found; not continuing"},
      {"YesThenExit", 0, "y", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    const pid_t runner = Launch({"RelioTest"}, terminal.Path(), terminal.Path());
    ASSERT_TRUE(terminal.WaitFor("Core not found. Continue? [y/n] "));
    if (c.signal != 0) ::kill(runner, c.signal);
    if (c.answer != nullptr) {
      terminal.Type("maybe");  // asked again
      ASSERT_TRUE(terminal.WaitFor("Core not found. Continue? [y/n] "));
      terminal.Type(c.answer);
    }
    if (c.code == 0 && c.signal == 0) {
      // Yes: the runner goes on, its console shown; "exit" ends it.
      terminal.Type("exit");
    }
    EXPECT_EQ(WaitForExit(runner, 10s), c.code);
    EXPECT_TRUE(terminal.WaitFor(c.text));
    EXPECT_TRUE(WaitForLog("Relio STOPPED", static_cast<std::size_t>(&c - cases) + 1));
  }
}

// The terminal the runner runs on goes (its window closed: SIGHUP), or its quit key is pressed (SIGQUIT):
// the runner stops as on SIGTERM, with its unregistration at the core, "Relio STOPPED", exit code 0 and no
// named object left behind. A runner started with SIGHUP ignored (nohup) outlives its terminal.
TEST_F(RunnerProcess, TerminalClosedOrQuitStopsCleanly) {
  const struct {
    const char* name;
    int signal;  // sent, or 0: the terminal is closed
    bool nohup;  // started with SIGHUP ignored: only the SIGTERM that follows stops it
  } cases[] = {{"terminal closed", 0, false},
               {"SIGHUP", SIGHUP, false},
               {"SIGQUIT", SIGQUIT, false},
               {"terminal closed under nohup", 0, true}};
  // What this test process holds itself, before any core or runner.
  const std::vector<std::string> ownObjects = NamedObjectsLeft();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t round = static_cast<std::size_t>(&c - cases) + 1;
    StartCore();
    Terminal terminal;
    ownSession = true;
    ignoreHangUp = c.nohup;
    const pid_t runner = Launch({"RelioTest"}, terminal.Path(), terminal.Path());
    ownSession = ignoreHangUp = false;
    const std::string slave = WaitForRegistration(round);
    ASSERT_FALSE(slave.empty());
    ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|CREATE|" BOARD_SN1); }));
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == round; }));
    if (c.signal == 0) {
      terminal.Close();
    } else {
      ::kill(runner, c.signal);
    }
    if (c.nohup) {
      // Still serving the core after the hang-up: a react gets its answer.
      ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
      EXPECT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == round + 1; }));
      EXPECT_EQ(WaitForExit(runner, 0ms), -1);
      ::kill(runner, SIGTERM);
    }
    EXPECT_EQ(WaitForExit(runner), 0);
    EXPECT_TRUE(WaitUntil([&] { return inbox.Count("SLAVE|" + slave + "|DISCONNECTED|") == round; }));
    EXPECT_TRUE(WaitForLog("Relio STOPPED", round));
    StopCore();
    EXPECT_EQ(NamedObjectsLeft(), ownObjects);
  }
}

TEST_F(RunnerProcess, CrashLeavesReportAndLogCopy) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a SIGSEGV handler at once even when the signal came from another process, so it can
  // land inside the sanitizer's own runtime (a thread being created, say), and the handler's first call that
  // takes one of the runtime's locks waits forever. Real faults under ThreadSanitizer are the crash tests'.
  GTEST_SKIP() << "an outside SIGSEGV can interrupt the ThreadSanitizer runtime";
#endif
  const pid_t runner = Launch();
  ASSERT_TRUE(WaitForLog("Relio STARTED"));
  ::kill(runner, SIGSEGV);
  EXPECT_EQ(WaitForExit(runner), 128 + SIGSEGV);
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".dmp") reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].filename().string().rfind("Relio.", 0), 0u);
  // Sent from outside: the report names the sender instead of an address.
  EXPECT_NE(ReadFile(reports[0].string())
                .find("Signal: 11 SIGSEGV code 0 sent by process " + std::to_string(::getpid()) + " (user " +
                      std::to_string(::getuid()) + ")\n"),
            std::string::npos)
      << ReadFile(reports[0].string());
  EXPECT_NE(ReadFile(reports[0].string() + ".dml").find("Relio STARTED"), std::string::npos);
}

TEST_F(RunnerProcess, KilledAndRestartedRunnerRebindsFromTheReplayedReacts) {
  // The core replays the board and its input whenever the runner registers.
  StartCore();
  std::atomic<int> registrations{0};
  std::string slaveName;
  std::mutex nameLock;
  inbox.SetHook([&](const Msg& msg) {
    if (msg.GetObjType() == "SLAVE" && msg.GetAction() == "CONNECTED") {
      std::lock_guard<std::mutex> hold(nameLock);
      slaveName = msg.GetObjId();
      ++registrations;
    }
  });
  for (int life = 1; life <= 2; ++life) {
    const pid_t runner = Launch();
    ASSERT_TRUE(WaitUntil([&] { return registrations.load() == life; })) << Log();
    std::string slave;
    {
      std::lock_guard<std::mutex> hold(nameLock);
      slave = slaveName;
    }
    ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|INIT|" BOARD_SN1); }));
    ASSERT_TRUE(SendReact(slave, "DIGITAL_INPUT|14|INIT|parent_id<1>,chan<4>"));
    // Reacts are handled in order: the answer to this one says the input is bound.
    ASSERT_TRUE(SendReact(slave, "RELIO|1|CHANGE|" BOARD_SN1));
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") == 2u * life; }));
    // Each life has its own simulated board, whose input starts off.
    ASSERT_TRUE(Simulator("input SN1 4 1"));
    ASSERT_TRUE(WaitUntil([&] {
      return inbox.Count("DIGITAL_INPUT|14|ON|") == static_cast<std::size_t>(life);
    })) << Log();
    if (life == 1) {
      ::kill(runner, SIGKILL);
      EXPECT_EQ(WaitForExit(runner), 128 + SIGKILL);
    } else {
      ::kill(runner, SIGTERM);
      EXPECT_EQ(WaitForExit(runner), 0) << ReadFile(folder + "/stdout.txt");
    }
  }
  StopCore();
  inbox.SetHook(nullptr);
  EXPECT_EQ(CountOf(Log(), "Duplicate App Instance. Exit!"), 0u);
}

TEST_F(RunnerProcess, ARunnerKilledWhileRegisteredLeavesNoInstanceBehind) {
  // The kernel may drop a killed process's last file references, and with them its locks, a while after the
  // process was reaped: the single-instance event must be free at once all the same.
  StartCore();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (int cycle = 1; cycle <= 5 && std::chrono::steady_clock::now() < deadline; ++cycle) {
    const pid_t runner = Launch();
    const std::string slave = WaitForRegistration(static_cast<std::size_t>(cycle));
    ASSERT_FALSE(slave.empty()) << Log();
    ASSERT_TRUE(WaitUntil([&] { return SendReact(slave, "RELIO|1|INIT|" BOARD_SN1); }));
    // At least: an INIT whose acknowledgement came late on a busy machine is sent again.
    ASSERT_TRUE(
        WaitUntil([&] { return inbox.Count("RELIO|1|CONNECTED|") >= static_cast<std::size_t>(cycle); }));
    ::kill(runner, SIGKILL);
    ASSERT_EQ(WaitForExit(runner), 128 + SIGKILL);
    platform::HANDLE event = platform::CreateEventA(nullptr, true, false, "VANTOREL_RELIO");
    const int error = platform::GetLastError();
    ASSERT_NE(event, nullptr);
    platform::CloseHandle(event);
    ASSERT_EQ(error, 0) << "cycle " << cycle << ": the killed runner's event still exists";
  }
}

}  // namespace
