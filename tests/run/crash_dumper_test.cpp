// The crash dumper across real processes: a probe program installs it as the runner does and crashes; the
// test checks the report and its name, the log copy, the system-log datagram and the message on standard
// error, and that the probe ends by its signal in bounded time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/CrashSettingsKey.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"
#include "wait_until.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProbeResult {
  int signal = 0;  // the signal that ended the probe, 0 when it exited
  bool timedOut = false;
  pid_t pid = 0;
  std::string stderrText;
  std::vector<std::string> syslog;
};

class CrashDumperTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = relio::test::MakeTempDir("crash");
    socketPath = folder + "/syslog.sock";
    syslogFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(syslogFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::ofstream(folder + "/relio.log") << "line one\nline two\n";
  }
  void TearDown() override {
    ::close(syslogFd);
    // The switches some cases turn go back to what a fresh registry means, so the cases also pass run
    // one after another in one process.
    RegistryKey("SOFTWARE\\Qiv\\Vantorel", true).WriteString("ShowCrashMessage", "1");
    CrashSettingsKey().WriteFullDumpText("0");
  }

  // Starts the probe as "<exeFolder>/Relio.run", its standard error going to `errPath`.
  pid_t Start(const std::string& mode, const std::string& errPath, const std::string& exeFolder = "") {
    const std::string exePath = (exeFolder.empty() ? folder : exeFolder) + "/Relio.run";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("VANTOREL_EXE_PATH", exePath.c_str(), 1);
      ::setenv("VANTOREL_SYSLOG_SOCKET", socketPath.c_str(), 1);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      ::execl(CRASH_PROBE, CRASH_PROBE, mode.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  // Runs the probe as "<exeFolder>/Relio.run" and waits for it, at most 20 s.
  ProbeResult Run(const std::string& mode, const std::string& exeFolder = "") {
    const std::string errPath = folder + "/stderr.txt";
    const pid_t pid = Start(mode, errPath, exeFolder);
    ProbeResult result;
    result.pid = pid;
    int status = 0;
    if (!relio::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; },
                                std::chrono::seconds(20))) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.stderrText = ReadFile(errPath);
    char datagram[1024];
    for (;;) {
      const ssize_t size = ::recv(syslogFd, datagram, sizeof datagram, MSG_DONTWAIT);
      if (size <= 0) break;
      result.syslog.emplace_back(datagram, static_cast<std::size_t>(size));
    }
    return result;
  }

  std::vector<fs::path> FilesEnding(const std::string& suffix) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        found.push_back(entry.path());
    }
    return found;
  }

  std::string folder;
  std::string socketPath;
  int syslogFd = -1;
};

struct CrashCase {
  const char* mode;
  int signal;
  const char* reportText;  // a further text the report must hold
};

void PrintTo(const CrashCase& c, std::ostream* out) {
  *out << c.mode;
}

class CrashKinds : public CrashDumperTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKinds, WriteOneReportWithLogCopySyslogAndMessage) {
  const CrashCase& c = GetParam();
  const ProbeResult result = Run(c.mode);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, c.signal);

  const auto reports = FilesEnding(".dmp");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(FilesEnding(".tmp").empty());
  const std::string name = reports[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Relio\.\d{4}-\d\d-\d\d\.\d\d-\d\d-\d\d-x64-\.dmp)")))
      << name;
  EXPECT_EQ(fs::status(reports[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const std::string report = ReadFile(reports[0]);
  EXPECT_NE(report.find("Signal: " + std::to_string(c.signal)), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("Backtrace:"), std::string::npos);
  EXPECT_NE(report.find("Memory map:"), std::string::npos);
  EXPECT_NE(report.find(c.reportText), std::string::npos) << report.substr(0, 800);
  // A memory fault gives its address; abort() sends the signal to its own thread, and the report says so.
  if (c.signal == SIGSEGV) {
    EXPECT_NE(report.find(" address 0x"), std::string::npos) << report.substr(0, 400);
  }
  if (c.signal == SIGABRT) {
    EXPECT_NE(report.find(" sent by process " + std::to_string(result.pid)), std::string::npos)
        << report.substr(0, 400);
  }
  EXPECT_EQ(report.find("Stack of thread"), std::string::npos);  // FullDump is off by default

  // The log is found under the logger's lower-case name and copied beside the report.
  EXPECT_EQ(ReadFile(reports[0].string() + ".dml"), "line one\nline two\n");

  const std::string message =
      "Application \"Relio\" abnormal terminated.\r\nSaved dump file to \"" + reports[0].string() + "\". ";
  EXPECT_NE(result.stderrText.find(message), std::string::npos) << result.stderrText;
  ASSERT_EQ(result.syslog.size(), 1u);
  EXPECT_EQ(result.syslog[0].rfind("<11>Relio[", 0), 0u) << result.syslog[0];
  EXPECT_NE(result.syslog[0].find("abnormal terminated."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashKinds,
                         testing::Values(CrashCase{"segv", SIGSEGV, "Registers:"},
                                         CrashCase{"abort", SIGABRT, "Signal: 6 SIGABRT"},
                                         CrashCase{"throw", SIGABRT, "Uncaught exception: "},
                                         CrashCase{"fpe", SIGFPE, "SIGFPE"},
                                         CrashCase{"overflow", SIGSEGV, "SIGSEGV"},
                                         CrashCase{"worker", SIGSEGV, "Other threads:\n  thread "},
                                         CrashCase{"thread_overflow", SIGSEGV, "SIGSEGV"}),
                         [](const testing::TestParamInfo<CrashCase>& testCase) {
                           return std::string(testCase.param.mode);
                         });

TEST_F(CrashDumperTest, UncaughtExceptionTextIsRecorded) {
  Run("throw");
  const auto reports = FilesEnding(".dmp");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(ReadFile(reports[0]).find("Uncaught exception: std::runtime_error: probe failure"),
            std::string::npos);
}

TEST_F(CrashDumperTest, FullDumpIsWrittenAsZeroWhenMissingAndAddsStacksWhenSet) {
  Run("segv");
  EXPECT_EQ(CrashSettingsKey().QueryString("FullDump"), "0");
  for (const auto& file : FilesEnding(".dmp")) fs::remove(file);

  ASSERT_TRUE(CrashSettingsKey().WriteFullDump(1));
  const ProbeResult result = Run("worker");
  EXPECT_EQ(result.signal, SIGSEGV);
  const auto reports = FilesEnding(".dmp");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(reports[0]);
  // The crashing thread's stack and the frozen main thread's stack.
  std::size_t stacks = 0;
  for (std::size_t at = report.find("Stack of thread"); at != std::string::npos;
       at = report.find("Stack of thread", at + 1))
    ++stacks;
  EXPECT_EQ(stacks, 2u);
}

TEST_F(CrashDumperTest, ShowCrashMessageZeroSilencesStderrButNotSyslog) {
  ASSERT_TRUE(CrashSettingsKey().WriteFullDumpText("0"));
  RegistryKey("SOFTWARE\\Qiv\\Vantorel", true).WriteString("ShowCrashMessage", "0");
  const ProbeResult result = Run("segv");
  EXPECT_EQ(result.signal, SIGSEGV);
  EXPECT_EQ(result.stderrText.find("abnormal terminated"), std::string::npos) << result.stderrText;
  ASSERT_EQ(result.syslog.size(), 1u);
  // "<11>Relio[pid]: " and at most 255 characters of the text.
  const std::size_t textStart = result.syslog[0].find("]: ") + 3;
  EXPECT_LE(result.syslog[0].size() - textStart, 255u);
}

TEST_F(CrashDumperTest, UnwritableFolderNamesTheTemporaryFile) {
  const std::string missing = folder + "/no/such/folder";
  const ProbeResult result = Run("segv", missing);
  EXPECT_EQ(result.signal, SIGSEGV);
  EXPECT_TRUE(FilesEnding(".dmp").empty());
  EXPECT_TRUE(std::regex_search(
      result.stderrText,
      std::regex("Failed to create dump file \"" + missing + R"(/Relio\.[0-9.-]+-x64-\.tmp" \(error 2\)\.)")))
      << result.stderrText;
}

TEST_F(CrashDumperTest, TwoCrashingThreadsGiveOneReport) {
  for (int round = 0; round < 3; ++round) {
    const ProbeResult result = Run("threads");
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(FilesEnding(".dmp").size(), 1u);
    for (const auto& file : FilesEnding(".dmp")) fs::remove(file);
  }
}

TEST_F(CrashDumperTest, FaultInsideTheHandlerEndsTheProcess) {
  const ProbeResult result = Run("handler");
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, SIGSEGV);
  EXPECT_TRUE(FilesEnding(".dmp").empty());
}

// Reports of one second share a name. Each crash keeps the plain name when it is free and takes the next
// free one when not: reports left by earlier crashes and those of crashes at the same moment all stay, each
// with its log copy.
TEST_F(CrashDumperTest, CrashesOfOneSecondEachKeepTheirReportAndLogCopy) {
  // Reports an earlier run left under the names of the seconds to come.
  std::vector<std::pair<std::string, std::string>> earlier;  // name, content
  const std::time_t now = std::time(nullptr);
  for (int second = 0; second < 10; ++second) {
    const std::time_t at = now + second;
    std::tm local{};
    ::localtime_r(&at, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d.%H-%M-%S", &local);
    const std::string name = folder + "/Relio." + stamp + "-x64-.dmp";
    const std::string content = "earlier report " + std::to_string(second);
    std::ofstream(name) << content;
    std::ofstream(name + ".dml") << content;
    earlier.emplace_back(name, content);
  }

  constexpr int kProbes = 4;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProbes; ++i)
    pids.push_back(Start("segv", folder + "/stderr" + std::to_string(i) + ".txt"));
  for (const pid_t pid : pids) {
    int status = 0;
    if (!relio::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; },
                                std::chrono::seconds(20))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  }

  for (const auto& [name, content] : earlier) {
    EXPECT_EQ(ReadFile(name), content) << name;
    EXPECT_EQ(ReadFile(name + ".dml"), content) << name;
  }
  EXPECT_TRUE(FilesEnding(".tmp").empty());
  EXPECT_EQ(FilesEnding(".dmp").size(), earlier.size() + kProbes);
  for (int i = 0; i < kProbes; ++i) {
    // The probe's message names its report, which is its own and has its own log copy.
    const std::string message = ReadFile(folder + "/stderr" + std::to_string(i) + ".txt");
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(message, saved, std::regex("Saved dump file to \"([^\"]+)\""))) << message;
    const std::string report = saved[1];
    EXPECT_TRUE(std::regex_match(fs::path(report).filename().string(),
                                 std::regex(R"(Relio\.\d{4}-\d\d-\d\d\.\d\d-\d\d-\d\d(\.\d+)?-x64-\.dmp)")))
        << report;
    EXPECT_NE(ReadFile(report).find("(pid " + std::to_string(pids[i]) + ")"), std::string::npos) << report;
    EXPECT_EQ(ReadFile(report + ".dml"), "line one\nline two\n") << report;
  }
}

}  // namespace
