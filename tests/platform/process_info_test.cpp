/*
 * Checks the process-information calls against what the kernel reports directly. The executable
 * path is compared with the /proc/self/exe link unless VANTOREL_EXE_PATH overrides it. The
 * remaining checks cover module paths for addresses in this program and in the C library, process
 * and thread ids, the processor number, resident memory, and how an empty environment value
 * differs from an unset one. Each test unsets the variables it set before it ends.
 */
#include <platform/environment.h>
#include <platform/process_info.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Resolves the kernel's link to the running executable, the reference value the path tests compare
// against.
std::string ProcSelfExe() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(ProcessInfo, ExecutablePathIsTheRunningFileUnlessOverridden) {
  ::unsetenv("VANTOREL_EXE_PATH");
  EXPECT_EQ(platform::GetExecutablePath(), ProcSelfExe());
  ::setenv("VANTOREL_EXE_PATH", "/opt/host/Vantorel.Core.exe", 1);
  EXPECT_EQ(platform::GetExecutablePath(), "/opt/host/Vantorel.Core.exe");
  ::setenv("VANTOREL_EXE_PATH", "", 1);
  // An override set to an empty text counts as no override, so the path falls back to the running
  // file.
  EXPECT_EQ(platform::GetExecutablePath(), ProcSelfExe());
  ::unsetenv("VANTOREL_EXE_PATH");
}

int FunctionInThisProgram() {
  return 1;
}

TEST(ProcessInfo, ModulePathNamesTheFileHoldingTheAddress) {
  // An address inside this program's own code maps to the executable file itself.
  EXPECT_EQ(platform::GetModulePathOf(reinterpret_cast<const void*>(&FunctionInThisProgram)), ProcSelfExe());
  // RTLD_DEFAULT searches the global symbol scope, so getpid resolves to the C library's
  // definition. Only an absolute path containing "libc" is required, because the exact file name
  // differs between systems.
  void* inLibc = ::dlsym(RTLD_DEFAULT, "getpid");
  ASSERT_NE(inLibc, nullptr);
  const std::string libc = platform::GetModulePathOf(inLibc);
  EXPECT_EQ(libc.front(), '/');
  EXPECT_NE(libc.find("libc"), std::string::npos) << libc;
  // A null address lies in no module and gives an empty path rather than an error.
  EXPECT_EQ(platform::GetModulePathOf(nullptr), "");
}

TEST(ProcessInfo, IdsProcessorAndMemory) {
  EXPECT_EQ(platform::GetCurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
  // On Linux the main thread's kernel id equals the process id, which is why the two compare equal
  // here.
  EXPECT_EQ(platform::GetCurrentThreadId(), platform::GetCurrentProcessId());  // the main thread
  std::uint32_t other = 0;
  std::thread([&other] { other = platform::GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::GetCurrentThreadId());
  EXPECT_LT(platform::GetCurrentProcessorNumber(), std::thread::hardware_concurrency() + 64);
  // A running test process is expected to hold more than 100 KiB resident.
  EXPECT_GT(platform::GetProcessResidentBytes(), 100u * 1024);
}

}  // namespace

namespace {

// A variable set to an empty text is there (it may mean "none" to its reader); an unset one is not.
TEST(ProcessInfo, EnvironmentValuesTellEmptyFromUnset) {
  constexpr const char* kName = "RELIO_TEST_ENVIRONMENT_VALUE";
  ::unsetenv(kName);
  EXPECT_EQ(platform::EnvironmentValue(kName), std::nullopt);
  ::setenv(kName, "", 1);
  EXPECT_EQ(platform::EnvironmentValue(kName), std::optional<std::string>(""));
  ::setenv(kName, "a b", 1);
  EXPECT_EQ(platform::EnvironmentValue(kName), std::optional<std::string>("a b"));
  ::unsetenv(kName);
}

}  // namespace
