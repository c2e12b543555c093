// The production library against the board simulator put in front of it with LD_PRELOAD: its own hid_
// functions are replaced, so a program linked with the real library can run against simulated boards.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "test_env.h"

namespace {

// A preloaded library would come before the sanitizer runtime, which refuses to start then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  pclose(pipe);
  return output;
}

TEST(SdkPreloadTest, TheSimulatorReplacesTheLinkedHidLibrary) {
  if (kSanitized) {
    GTEST_SKIP() << "not under a sanitizer";
  }
  const std::string trace = relio::test::TempPath("preload-trace.txt");
  const std::string output = RunCommand("LD_PRELOAD=" HIDSIM_LIBRARY
                                        " VANTOREL_HIDSIM_BOARDS=RELIO-A1:SN-PRELOAD "
                                        "VANTOREL_HIDSIM_TRACE=" +
                                        trace + " " PRELOAD_PROBE " 2>&1");
  EXPECT_EQ(output, "discovery=0 found=1 opened=1 switched=0\n");
  std::ostringstream written;
  written << std::ifstream(trace).rdbuf();
  EXPECT_NE(written.str().find("01 06 05 01"), std::string::npos) << written.str();
}

}  // namespace
