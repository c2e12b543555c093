// Starting the remote-access program: only the file beside the executable, without a shell, after checking
// the file, reaped when it ends; its answers decide the controller's state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <platform/kernel_objects.h>
#include <platform/process_info.h>
#include <platform/tcp_socket.h>

#include "LogCapture.h"
#include "messaging/Event.h"
#include "messaging/RasController.h"
#include "messaging/ServerTransportSocket.h"
#include "net_support.h"
#include "peer_process.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::WaitUntil;

// The remote-access program is a process of its own, started by the controller: its port is reserved
// before it starts, and it runs until the case sets its stop event.
class RemoteAccess : public NetTest {
 protected:
  RemoteAccess() { MapPort("21099", rasPort.port()); }

  const RasTimings timings{CRasController::Timings{10000, 0, 10000}};
  const relio::test::ReservedPort rasPort;
};

// An environment variable set for the case.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

enum class FileKind { program, folder, none };

struct StartCase {
  std::string name;
  FileKind kind;
  mode_t mode;
  bool eventPresent;
  std::string answer;
  bool started;
  int online;  // WaitForAnswer's result
};

// The pid the program wrote, 0 when it never ran.
int ProgramPid(const std::string& log) {
  std::ifstream in(log);
  std::string word;
  int pid = 0;
  while (in >> word) {
    if (word == "PID") in >> pid;
  }
  return pid;
}

int Registrations(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.rfind("CONNECTED ", 0) == 0 ? 1 : 0;
  return count;
}

// The process is gone from the table: it ended and was reaped (a zombie keeps its entry).
bool Reaped(int pid) {
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// What the controller of a program started from `folder` answered, and the lines it logged refusing to
// start the remote-access program.
struct ClientRun {
  int answer = -1;
  std::vector<std::string> refusals;
};

// The folder the remote-access program may come from is the executable's own: the client is copied there.
ClientRun RunClientFrom(const std::string& folder) {
  const std::string client = folder + "/ras_peer";
  std::filesystem::copy_file(RAS_PEER_PATH, client);
  ClientRun run;
  PeerProcess process({client});
  const std::string answer = process.WaitFor("ANSWER", std::chrono::seconds(60));
  if (answer.empty()) return run;
  run.answer = std::stoi(answer.substr(7));
  for (std::string line = process.ReadLine(); !line.empty() && line != "END"; line = process.ReadLine()) {
    if (line.rfind("LOG ", 0) == 0) run.refusals.push_back(line.substr(4));
  }
  EXPECT_EQ(process.Finish(), 0);
  return run;
}

int Containing(const std::vector<std::string>& lines, const std::string& text) {
  int count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

TEST_F(RemoteAccess, StartingTheProgram) {
  const std::vector<StartCase> cases = {
      {"absent: started, online", FileKind::program, 0755, false, "ONLINE", true, 1},
      {"absent: started, error", FileKind::program, 0755, false, "ERROR", true, 0},
      {"present: not started", FileKind::program, 0755, true, "ONLINE", false, 0},
      {"writable by others: refused", FileKind::program, 0777, false, "ONLINE", false, 0},
      {"writable by the group: refused", FileKind::program, 0775, false, "ONLINE", false, 0},
      {"not executable: refused", FileKind::program, 0644, false, "ONLINE", false, 0},
      {"a folder: refused", FileKind::folder, 0755, false, "ONLINE", false, 0},
      {"missing: not started", FileKind::none, 0755, false, "ONLINE", false, 0},
  };
  for (const StartCase& item : cases) {
    SCOPED_TRACE(item.name);
    // A folder whose name a shell would split and interpret.
    const std::string folder = relio::test::MakeTempDir("ras dir 'q' \"x\";echo");
    const std::string program = folder + "/RAS.run";
    if (item.kind == FileKind::program) {
      std::filesystem::copy_file(TEST_CORE_PATH, program);
      ASSERT_EQ(::chmod(program.c_str(), item.mode), 0);
    } else if (item.kind == FileKind::folder) {
      std::filesystem::create_directory(program);
    }
    const std::string log = folder + "/ras.log";
    SetRootValue("TestRasLog", log);
    SetRootValue("TestRasAnswer", item.answer);
    NamedEvent stop("TestRasStop");
    const std::unique_ptr<NamedEvent> present =
        item.eventPresent ? std::make_unique<NamedEvent>(CRasController::kProgramEvent) : nullptr;

    const ClientRun run = RunClientFrom(folder);
    EXPECT_EQ(run.answer, item.online);
    const int pid = ProgramPid(log);
    EXPECT_EQ(pid != 0, item.started);
    EXPECT_EQ(Registrations(log), item.started ? 1 : 0);
    const bool refused = !item.eventPresent && !item.started;  // a missing file is named too
    EXPECT_EQ(Containing(run.refusals, "RAS: refusing to start " + program), refused ? 1 : 0);

    stop.Set();
    if (pid != 0) {
      EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }));
    }
  }
}

// The test override of the executable's path moves log and module names, never the folder the program may
// be started from: a program beside the overriding path is not started.
TEST_F(RemoteAccess, TheExecutablePathOverrideDoesNotMoveTheProgramsFolder) {
  const std::string folder = relio::test::MakeTempDir("ras override");
  std::filesystem::copy_file(TEST_CORE_PATH, folder + "/RAS.run");
  const std::string log = folder + "/ras.log";
  SetRootValue("TestRasLog", log);
  SetRootValue("TestRasAnswer", "ONLINE");
  NamedEvent stop("TestRasStop");
  const ScopedVariable executable("VANTOREL_EXE_PATH", folder + "/Relio.run");
  const std::string own = std::filesystem::path(platform::GetRunningExecutablePath()).parent_path().string();
  ASSERT_FALSE(std::filesystem::exists(own + "/RAS.run"));

  relio::test::LogCapture capture;
  auto* controller = new CRasController();
  EXPECT_EQ(controller->WaitForAnswer(), 0);
  EXPECT_EQ(ProgramPid(log), 0);
  EXPECT_EQ(capture.Count("RAS: refusing to start " + own + "/RAS.run: missing"), 1);
  controller->Stop();
  controller->Release();
  stop.Set();
  const int pid = ProgramPid(log);
  if (pid != 0) {
    EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }));
  }
}

TEST_F(RemoteAccess, AnOnlineAnswerThenAnErrorClearsTheOnlineFlag) {
  // The program runs (its event exists): the controller only connects to its server, played here.
  const NamedEvent running(CRasController::kProgramEvent);
  auto program = std::make_unique<ServerTransportSocket>();
  RasAnswerer answerer(*program, "ONLINE");
  program->SetReceiver(&answerer);
  program->Listen("1099");
  auto* controller = new CRasController();
  EXPECT_EQ(controller->WaitForAnswer(), 1);
  Event error("RAS", "1", "ERROR");
  controller->OnMessage(&error);
  EXPECT_EQ(controller->IsOnline(), 0);
  EXPECT_EQ(controller->WaitForAnswer(), 0);
  controller->Stop();
  controller->Release();
  // The server goes before its receiver: its connections' threads may still be handing on.
  program.reset();
}

// A remote-access program that drops the connection as soon as the controller's registration arrives, so
// the controller counts as connected: the lost link ends the wait with no answer, long before the answer's
// time limit, and leaves the controller not online.
TEST_F(RemoteAccess, ALostLinkEndsTheWaitAtOnce) {
  const RasTimings longWait{CRasController::Timings{10000, 0, 30000}};
  const NamedEvent running(CRasController::kProgramEvent);
  LoopbackListener program;
  MapPort("21099", program.port());
  std::thread dropper([&] {
    const int connection = program.Accept();
    if (connection < 0) return;
    char registration[256];
    platform::ReceiveBytes(connection, registration, sizeof registration);
    platform::CloseSocket(connection);
  });
  auto* controller = new CRasController();
  dropper.join();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(controller->WaitForAnswer(), 0);
  // Not a measure of speed: a wait that ran to its limit would take 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(controller->IsOnline(), 0);
  controller->Stop();
  controller->Release();
}

}  // namespace
