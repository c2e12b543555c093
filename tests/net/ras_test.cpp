// Starting the remote-access program: only the file beside the executable, without a shell, after checking
// the file, reaped when it ends; its answers decide the controller's state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <platform/kernel_objects.h>

#include "LogCapture.h"
#include "messaging/Event.h"
#include "messaging/RasController.h"
#include "net_support.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::WaitUntil;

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

TEST(RemoteAccess, StartingTheProgram) {
  CRasController::SetTimings({10000, 0, 10000});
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
    ::setenv("VANTOREL_EXE_PATH", (folder + "/Relio.run").c_str(), 1);
    const std::string log = folder + "/ras.log";
    SetRootValue("TestRasLog", log);
    SetRootValue("TestRasAnswer", item.answer);
    SetRootValue("TestRasStop", "0");
    SetValue("ChangePort", "21099", std::to_string(FreePort()));
    platform::HANDLE present =
        item.eventPresent ? platform::CreateEventA(nullptr, true, false, CRasController::kProgramEvent)
                          : nullptr;

    relio::test::LogCapture capture;
    auto* controller = new CRasController();
    EXPECT_EQ(controller->WaitForAnswer(), item.online);
    const int pid = ProgramPid(log);
    EXPECT_EQ(pid != 0, item.started);
    EXPECT_EQ(Registrations(log), item.started ? 1 : 0);
    const bool refused = !item.eventPresent && !item.started;  // a missing file is named too
    EXPECT_EQ(capture.Count("RAS: refusing to start " + program), refused ? 1 : 0);
    controller->Stop();
    controller->Release();

    SetRootValue("TestRasStop", "1");
    if (pid != 0) {
      EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }));
    }
    if (present != nullptr) platform::CloseHandle(present);
    ::unsetenv("VANTOREL_EXE_PATH");
  }
}

TEST(RemoteAccess, AnOnlineAnswerThenAnErrorClearsTheOnlineFlag) {
  const std::string folder = relio::test::MakeTempDir("ras");
  std::filesystem::copy_file(TEST_CORE_PATH, folder + "/RAS.run");
  ::setenv("VANTOREL_EXE_PATH", (folder + "/Relio.run").c_str(), 1);
  SetRootValue("TestRasLog", folder + "/ras.log");
  SetRootValue("TestRasAnswer", "ONLINE");
  SetValue("ChangePort", "21099", std::to_string(FreePort()));
  CRasController::SetTimings({10000, 0, 10000});
  auto* controller = new CRasController();
  EXPECT_EQ(controller->WaitForAnswer(), 1);
  Event error("RAS", "1", "ERROR");
  controller->OnMessage(&error);
  EXPECT_EQ(controller->IsOnline(), 0);
  EXPECT_EQ(controller->WaitForAnswer(), 0);
  controller->Stop();
  controller->Release();
  SetRootValue("TestRasStop", "1");
  const int pid = ProgramPid(folder + "/ras.log");
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }));
}

}  // namespace
