#pragma once
// Per-process isolation of everything tests share with the machine: the registry folder, the prefix of
// named kernel objects and a scratch folder. relio_test_main sets them up before the first test runs.
#include <string>

namespace relio::test {

// The scratch folder of this test process (removed at exit).
const std::string& ScratchDir();

// A fresh, empty folder below ScratchDir() whose name starts with `stem`.
std::string MakeTempDir(const std::string& stem);

// A path below ScratchDir() for a file that does not exist yet.
std::string TempPath(const std::string& name);

// Sets up the variables; called once from main().
void InitIsolatedEnvironment();

}  // namespace relio::test
