// Every program follows the same command-line habits: --help and -h print the usage and exit 0, --version
// prints the name and version; an unknown option, an option without its value or an extra word prints the
// usage line on standard error and exits 2; a file that cannot be opened is named with the system's reason.
// The example client and the demos run to their verdicts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_text.h"
#include "test_env.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

using relio::test::ReadFile;

// Runs `command` through the shell with its outputs in files of this test's own.
Outcome RunCommand(const std::string& command) {
  const std::string out = relio::test::TempPath("out.txt");
  const std::string err = relio::test::TempPath("err.txt");
  const int status = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

struct Program {
  const char* name;
  const char* path;
  const char* extraWords;   // words the program does not take
  const char* valueOption;  // an option that takes a value, or null
};

const Program kPrograms[] = {
    {"relio-debugview", DEBUGVIEW_PATH, "word", "--socket"},
    {"relio-hidsim-ctl", HIDSIM_CTL_PATH, nullptr,
     "--socket"},  // every word after the options is the command
    {"relio-host", HOST_PATH, "first.mdl second.mdl", "--runner"},
    {"relio-host-demo", HOST_DEMO_PATH, "first.mdl second.mdl", nullptr},
    {"relio-sdk-demo", SDK_DEMO_PATH, "word", nullptr},
    {"relio-sdk-example", SDK_EXAMPLE_PATH, "SN1 SN2", nullptr},
};

// The simulator in front of the device SDK, for a program linked with the SDK itself. A preloaded library
// comes before the sanitizer runtime, which accepts that only when told to.
const std::string kWithSimulator =
    std::string("ASAN_OPTIONS=${ASAN_OPTIONS}:verify_asan_link_order=0 LD_PRELOAD=") + HIDSIM_LIBRARY + " ";

TEST(CommandLine, HelpUnknownOptionsAndExtraWords) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string usage = std::string("usage: ") + program.name;
    for (const char* option : {" --help", " -h"}) {
      const Outcome help = RunCommand(std::string(program.path) + option);
      EXPECT_EQ(help.exitCode, 0) << option;
      EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    }
    const Outcome version = RunCommand(std::string(program.path) + " --version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind(std::string(program.name) + " ", 0), 0u) << version.out;
    EXPECT_TRUE(version.err.empty()) << version.err;

    // Refused wherever it stands: a request for help or the version before it does not win.
    for (const char* words : {" --no-such-option", " --no-such-option --help", " --help --no-such-option",
                              " -h --no-such-option", " --version --no-such-option"}) {
      const Outcome unknown = RunCommand(std::string(program.path) + words);
      EXPECT_EQ(unknown.exitCode, 2) << words;
      EXPECT_NE(unknown.err.find("'--no-such-option'"), std::string::npos) << words << ": " << unknown.err;
      EXPECT_NE(unknown.err.find(usage), std::string::npos) << unknown.err;
      EXPECT_TRUE(unknown.out.empty()) << words << ": " << unknown.out;
    }

    if (program.valueOption != nullptr) {
      const Outcome missing = RunCommand(std::string(program.path) + " " + program.valueOption);
      EXPECT_EQ(missing.exitCode, 2);
      EXPECT_NE(missing.err.find(std::string("`") + program.valueOption + "` needs a value"),
                std::string::npos)
          << missing.err;
      EXPECT_TRUE(missing.out.empty()) << missing.out;
    }

    if (program.extraWords != nullptr) {
      const Outcome extra = RunCommand(std::string(program.path) + " " + program.extraWords);
      EXPECT_EQ(extra.exitCode, 2);
      EXPECT_NE(extra.err.find(usage), std::string::npos) << extra.err;
    }
  }
}

// The runner answers --help without starting.
TEST(CommandLine, RunnerAnswersHelpWithoutStarting) {
  const Outcome help = RunCommand(std::string(RUNNER_PATH) + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: Relio.run", 0), 0u) << help.out;
}

// An empty socket name is refused as a missing one, never taken for the default (the viewer would listen
// there and run on: `timeout` ends it, and the case fails).
TEST(CommandLine, ViewerRefusesAnEmptySocketName) {
  const Outcome empty = RunCommand("timeout 10 " + std::string(DEBUGVIEW_PATH) + " --socket ''");
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_NE(empty.err.find("`--socket` needs a value"), std::string::npos) << empty.err;
  EXPECT_NE(empty.err.find("usage: relio-debugview"), std::string::npos) << empty.err;
}

TEST(CommandLine, FilesThatCannotBeOpenedAreNamedWithTheReason) {
  const std::string missing = relio::test::TempPath("missing.mdl");
  const std::string folder = relio::test::TempPath("folder.mdl");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string socket = relio::test::TempPath("no.sock");
  const struct {
    std::string command;
    int exitCode;
    std::string error;
  } cases[] = {
      {std::string(HOST_DEMO_PATH) + " " + missing, 1, missing + ": cannot open: No such file or directory"},
      {std::string(HOST_DEMO_PATH) + " " + folder, 1, folder + ": cannot open: Is a directory"},
      {std::string(HIDSIM_CTL_PATH) + " --socket " + socket + " boards", 2,
       "cannot connect to " + socket + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunCommand(c.command);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.command;
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << c.command << "\n" << outcome.err;
  }
  // Without --socket the control tool names the variable that gives the socket.
  const Outcome noSocket =
      RunCommand("env -u VANTOREL_HIDSIM_SOCKET " + std::string(HIDSIM_CTL_PATH) + " boards");
  EXPECT_EQ(noSocket.exitCode, 2);
  EXPECT_NE(noSocket.err.find("VANTOREL_HIDSIM_SOCKET"), std::string::npos) << noSocket.err;
}

std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The example client on simulated boards: the board asked for, one that is not there, and no board.
TEST(SdkExample, DrivesTheChosenSimulatedBoard) {
  const struct {
    const char* boards;
    const char* serial;
    int exitCode;
    const char* seen;
    const char* verdict;
  } cases[] = {
      {"RELIO-A2:SN-A,4:SN-B", "SN-B", 0, "the board reports output 0 OFF",
       "example finished: every step succeeded"},
      {"RELIO-A2:SN-A", "", 0, "open SN-A", "example finished: every step succeeded"},
      {"RELIO-A2:SN-A", "SN-NONE", 1, "no board with serial SN-NONE", "example finished with failures"},
      {"", "", 1, "no board", "example finished with failures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.boards) + " " + c.serial);
    const Outcome outcome = RunCommand(kWithSimulator + "VANTOREL_HIDSIM_BOARDS=" + c.boards +
                                       " " SDK_EXAMPLE_PATH " " + c.serial);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(c.seen), std::string::npos) << outcome.out;
    EXPECT_EQ(LastLine(outcome.out), c.verdict);
  }
}

TEST(Demos, EndWithTheirVerdict) {
  const struct {
    std::string command;
    const char* verdict;
  } cases[] = {
      {SDK_DEMO_PATH, "demo finished: every step as expected"},
      {std::string(HOST_DEMO_PATH) + " " + MODULE_PATH, "demo finished: every step as expected"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunCommand(c.command);
    EXPECT_EQ(outcome.exitCode, 0) << c.command << "\n" << outcome.err;
    EXPECT_EQ(LastLine(outcome.out), c.verdict) << c.command;
  }
}

}  // namespace
