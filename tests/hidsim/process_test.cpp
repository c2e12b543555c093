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

// Starts the probe with one board and the control socket; its standard error goes to `errors`.
std::FILE* StartProbe(const std::string& socket, const std::string& serial, const std::string& output,
                      const std::string& errors) {
  const std::string command = "env VANTOREL_HIDSIM_BOARDS='RELIO-A2:" + serial +
                              "' VANTOREL_HIDSIM_SOCKET='" + socket + "' '" + HIDSIM_PROBE_PATH + "' > '" +
                              output + "' 2> '" + errors + "'";
  return ::popen(command.c_str(), "w");
}

// Lets the probe go on to its end; true when it ended well.
bool EndProbe(std::FILE* input) {
  std::fputs("go\n", input);
  const int status = ::pclose(input);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The boards the control tool lists through `socket`, or the tool's failure.
std::string BoardsThroughTool(const std::string& socket) {
  const std::string command = std::string(HIDSIM_CTL_PATH) + " --socket '" + socket + "' boards 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    return "popen failed";
  }
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    output += buffer;
  }
  ::pclose(pipe);
  return output;
}

// A second process started with the socket of a live one leaves that socket to it and says so: the first's
// boards stay reachable by the control tool, before and after the second ends, and the second runs on
// without a control socket.
TEST(HidsimProcess, SecondProcessLeavesALiveControlSocketToTheFirst) {
  const std::string socket = relio::test::TempPath("shared.sock");
  const std::string first_output = relio::test::TempPath("first.out");
  const std::string first_errors = relio::test::TempPath("first.err");
  const std::string second_output = relio::test::TempPath("second.out");
  const std::string second_errors = relio::test::TempPath("second.err");
  std::FILE* first = StartProbe(socket, "FIRST", first_output, first_errors);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitForOutput(first_output, "ready\n"));
  std::FILE* second = StartProbe(socket, "SECOND", second_output, second_errors);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(WaitForOutput(second_output, "ready\n"));

  EXPECT_EQ(BoardsThroughTool(socket).rfind("serial=FIRST ", 0), 0u) << BoardsThroughTool(socket);
  EXPECT_NE(
      ReadFile(second_errors).find("control socket in use by another running server, left to it: " + socket),
      std::string::npos)
      << ReadFile(second_errors);
  EXPECT_TRUE(EndProbe(second));
  EXPECT_EQ(ReadFile(second_output).rfind("board a0a0 0000 0111 SECOND RELIO-A2\n", 0), 0u)
      << "the second runs on with its own board: " << ReadFile(second_output);
  EXPECT_EQ(BoardsThroughTool(socket).rfind("serial=FIRST ", 0), 0u) << BoardsThroughTool(socket);

  EXPECT_TRUE(EndProbe(first));
  EXPECT_EQ(ReadFile(first_errors), "");
  EXPECT_FALSE(Exists(socket));
  EXPECT_FALSE(Exists(socket + ".lock"));
}

// A process removes its control socket at its end only while the path still names it: a server that bound
// the path since (its file removed meanwhile) keeps its file until it stops itself.
TEST(HidsimProcess, EndingProcessKeepsASocketAnotherServerBoundSince) {
  const std::string socket = relio::test::TempPath("taken.sock");
  const std::string output = relio::test::TempPath("probe.out");
  const std::string command =
      std::string("env VANTOREL_HIDSIM_BOARDS='RELIO-A2:ENV1' VANTOREL_HIDSIM_SOCKET='") + socket + "' '" +
      HIDSIM_PROBE_PATH + "' > '" + output + "'";
  std::FILE* input = ::popen(command.c_str(), "w");
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(WaitForOutput(output, "ready\n"));
  std::filesystem::remove(socket);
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
