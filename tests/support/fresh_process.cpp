/*
 * Reruns the current test case alone in a child of this same program, filtered to that case and
 * marked by an environment variable that names it; the child sees the marker match and runs the
 * case, while the parent waits and reports how the child exited.
 */
#include "fresh_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace relio::test {
namespace {

constexpr const char* kMarker = "RELIO_TEST_FRESH_PROCESS_CASE";

std::string CurrentCaseName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool InFreshProcess() {
  const std::string name = CurrentCaseName();
  const char* marker = std::getenv(kMarker);
  // The marker must name this very case, so an inherited marker for another case does not count.
  if (marker != nullptr && name == marker) return true;
  // Everything the child needs is made before fork: between fork and exec only system calls.
  const std::string filter = "--gtest_filter=" + name;
  std::string program = "/proc/self/exe";
  char* const arguments[] = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
  std::string markerEntry = std::string(kMarker) + "=" + name;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Any inherited marker entry is dropped, so the child carries exactly one.
    if (std::strncmp(*entry, kMarker, std::strlen(kMarker)) != 0) environment.push_back(*entry);
  }
  environment.push_back(markerEntry.data());
  environment.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve("/proc/self/exe", arguments, environment.data());
    ::_exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "cannot start a process for " << name;
    return false;
  }
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that died by a signal or failed its exec (status 127) fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << " in a process of its own: " << status;
  return false;
}

}  // namespace relio::test
