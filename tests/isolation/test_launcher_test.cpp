// The launcher every test runs under gives the test a scratch folder and an object-name prefix of its own,
// fails a test that leaves objects of its prefix or writes its log beside its program, and leaves neither
// folder nor objects behind: also when the test is killed together with the launcher, as ctest does on a
// time-out.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer_process.h"
#include "test_env.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The named objects of `prefix` in /dev/shm.
std::vector<std::string> ObjectsOf(const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

enum class End { Exit, KillTree };

struct Case {
  const char* name;
  // What the stand-in test does before it tells its folder and prefix and waits for its input to end.
  const char* work;
  End end;
  int status;          // the launcher's exit code when the test exits
  const char* listed;  // a text the launcher's report holds ("" for no report)
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class TestLauncher : public ::testing::TestWithParam<Case> {};

TEST_P(TestLauncher, LeavesNothingBehind) {
  const Case& c = GetParam();
  // The stand-in test, a program in a folder as a test program is in the build folder: it does its work,
  // tells its process id, folder and prefix and waits for its input's end.
  const std::string program = relio::test::MakeTempDir("build") + "/stand_in_test.run";
  std::ofstream(program) << "#!/bin/bash\n"
                         << c.work
                         << "\necho \"ready $$ $TMPDIR $RELIO_TEST_OBJECT_PREFIX\"\ncat >/dev/null\n";
  fs::permissions(program, fs::perms::owner_all);
  PeerProcess launcher({"/bin/bash", "-c", "exec 2>&1; exec bash \"$0\" \"$@\"", LAUNCHER_PATH, program});
  ASSERT_TRUE(launcher.Started());
  std::istringstream ready(launcher.WaitFor("ready "));
  std::string word;
  pid_t testPid = 0;
  std::string scratch;
  std::string prefix;
  ready >> word >> testPid >> scratch >> prefix;
  ASSERT_GT(testPid, 0) << "the stand-in test did not start";
  ASSERT_EQ(fs::path(scratch).filename().string().rfind("relio-test-", 0), 0u) << scratch;
  EXPECT_TRUE(fs::exists(scratch + "/work")) << "the test's folder went while it runs";

  if (c.end == End::Exit) {
    std::string report;
    launcher.CloseInput();
    for (std::string line = launcher.ReadLine(10s); !line.empty(); line = launcher.ReadLine(10s))
      report += line;
    EXPECT_EQ(launcher.Finish(), c.status);
    if (*c.listed != '\0') {
      EXPECT_NE(report.find(c.listed), std::string::npos) << report;
    }
  } else {
    // ctest's time-out: the launcher is held, its test killed, then the launcher: neither clears anything.
    launcher.Signal(SIGSTOP);
    ::kill(testPid, SIGKILL);
    launcher.Kill();
  }
  const bool cleared =
      relio::test::WaitUntil([&] { return !fs::exists(scratch) && ObjectsOf(prefix).empty(); }, 10s);
  EXPECT_TRUE(cleared) << "left behind: " << (fs::exists(scratch) ? scratch + " " : "")
                       << ObjectsOf(prefix).size() << " object(s) of " << prefix;
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  for (const auto& name : ObjectsOf(prefix)) fs::remove("/dev/shm/" + name, ignored);
  EXPECT_FALSE(fs::exists(fs::path(program).parent_path() / "stand_in_test.log")) << "its log stays";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TestLauncher,
    ::testing::Values(
        Case{"Passes", ": >\"$TMPDIR/work\"", End::Exit, 0, ""},
        Case{"WritesItsLogBesideTheProgram", ": >\"$TMPDIR/work\"; : >\"${0%/*}/stand_in_test.log\"",
             End::Exit, 1, "wrote its log beside the program"},
        Case{"LeavesAnObject", ": >\"$TMPDIR/work\"; : >\"/dev/shm/${RELIO_TEST_OBJECT_PREFIX}left\"",
             End::Exit, 1, "left"},
        Case{"KilledWithTheLauncher", ": >\"$TMPDIR/work\"; : >\"/dev/shm/${RELIO_TEST_OBJECT_PREFIX}left\"",
             End::KillTree, 0, ""}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
