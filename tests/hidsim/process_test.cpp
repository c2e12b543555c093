// A process that only calls the hid_ functions gets its boards from the environment and is controlled through
// the socket: linked with the simulator, and (in plain builds) holding the real library with the simulator
// preloaded in front of it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "file_text.h"
#include "hidsim/control_client.h"
#include "hidsim/control_server.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

using relio::test::ReadFile;

// Waits until the process wrote `text` to its output file.
bool WaitForOutput(const std::string& path, const std::string& text) {
  return relio::test::WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, 10s);
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

bool Control(const std::string& socket, const std::string& line) {
  std::string failure;
  const auto reply = hidsim::SendControlLine(socket, line, 10s, failure);
  EXPECT_TRUE(reply) << line << ": " << failure;
  return reply && reply->ok;
}

void RunScenario(const std::string& probe, const std::string& preload) {
  const std::string socket = relio::test::TempPath("probe.sock");
  const std::string trace = relio::test::TempPath("trace.txt");
  const std::string output = relio::test::TempPath("probe.out");
  const std::string command = "env " + preload +
                              " VANTOREL_HIDSIM_BOARDS='RELIO-A2:ENV1' VANTOREL_HIDSIM_SOCKET='" + socket +
                              "' VANTOREL_HIDSIM_TRACE='" + trace + "' '" + probe + "' > '" + output + "'";
  std::FILE* input = ::popen(command.c_str(), "w");
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(WaitForOutput(output, "ready\n"));
  EXPECT_TRUE(Control(socket, "plug 4 SOCK2"));
  EXPECT_TRUE(Control(socket, "manual 1"));
  EXPECT_TRUE(Control(socket, "clock ENV1 1000 5"));
  std::fputs("go\n", input);
  const int status = ::pclose(input);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(Exists(socket)) << "the ended process left its control socket " << socket;
  EXPECT_EQ(
      ReadFile(output),
      "board a0a0 0000 0111 ENV1 RELIO-A2\n"
      "ready\n"
      "board a0a0 0000 0111 ENV1 RELIO-A2\n"
      "board a0a0 0002 0100 SOCK2 RELIO-A1\n"
      "written 32 answer 02 05 00 01 E8 03 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "00 00 00 00 00\n");
  EXPECT_EQ(
      ReadFile(trace),
      "ENV1 01 06 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "00\n");
}

TEST(HidsimProcess, LinkedProgramTakesBoardsFromTheEnvironmentAndTheSocket) {
  RunScenario(HIDSIM_PROBE_PATH, "");
}

// A process removes its control socket at its end only while the path still names it: a server that bound
// the path since keeps its file until it stops itself.
TEST(HidsimProcess, EndingProcessKeepsASocketAnotherServerBoundSince) {
  const std::string socket = relio::test::TempPath("taken.sock");
  const std::string output = relio::test::TempPath("probe.out");
  const std::string command =
      std::string("env VANTOREL_HIDSIM_BOARDS='RELIO-A2:ENV1' VANTOREL_HIDSIM_SOCKET='") + socket + "' '" +
      HIDSIM_PROBE_PATH + "' > '" + output + "'";
  std::FILE* input = ::popen(command.c_str(), "w");
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(WaitForOutput(output, "ready\n"));
  std::string error;
  auto other = hidsim::ControlServer::Start(
      socket, [](const std::string&) { return std::string("OK\n"); }, error);
  EXPECT_TRUE(other) << error;
  std::fputs("go\n", input);
  const int status = ::pclose(input);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Exists(socket)) << "the ended process removed the socket of a server still running";
  other.reset();
  EXPECT_FALSE(Exists(socket));
}

#ifdef HIDSIM_PRELOAD_PROBE_PATH
TEST(HidsimProcess, PreloadedLibraryTakesThePlaceOfTheRealOne) {
  RunScenario(HIDSIM_PRELOAD_PROBE_PATH, std::string("LD_PRELOAD='") + HIDSIM_LIBRARY_PATH + "'");
}
#endif

}  // namespace
