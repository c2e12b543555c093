#include <platform/process_info.h>

#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// readlink with a buffer that grows until the whole target fits.
std::string ReadLink(const char* path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = ::readlink(path, buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

int FindMainProgramBase(dl_phdr_info* info, std::size_t, void* result) {
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD)
      lowest = std::min<std::uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
  }
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  *static_cast<std::uintptr_t*>(result) = (info->dlpi_addr + lowest) & ~(page - 1);
  return 1;  // the first object reported is the main program
}

// The address at which the main program is mapped (what dladdr reports as its base).
const void* MainProgramBase() {
  static const void* const base = [] {
    std::uintptr_t found = 0;
    ::dl_iterate_phdr(&FindMainProgramBase, &found);
    return reinterpret_cast<const void*>(found);
  }();
  return base;
}

// Found when the library is loaded, before any thread can fork: a child forked while another thread looks
// it up for the first time would wait on its one-time guard for good.
[[maybe_unused]] const bool g_mainProgramBaseReady = (MainProgramBase(), true);

}  // namespace

std::string GetExecutablePath() {
  const char* configured = std::getenv("VANTOREL_EXE_PATH");
  if (configured != nullptr && *configured != '\0') return configured;
  return ReadLink("/proc/self/exe");
}

std::string GetRunningExecutablePath() {
  return ReadLink("/proc/self/exe");
}

std::string GetModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0) return {};
  // The main program is named by what it was started as; the link under /proc gives its full path.
  if (info.dli_fbase == MainProgramBase() || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return ReadLink("/proc/self/exe");
  }
  return info.dli_fname;
}

std::uint32_t GetCurrentProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t GetCurrentThreadId() {
  return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

std::uint32_t GetCurrentProcessorNumber() {
  const int cpu = ::sched_getcpu();
  return cpu < 0 ? 0 : static_cast<std::uint32_t>(cpu);
}

std::uint64_t GetProcessResidentBytes(std::uint32_t processId) {
  const std::string path =
      processId == 0 ? "/proc/self/statm" : "/proc/" + std::to_string(processId) + "/statm";
  std::FILE* statm = std::fopen(path.c_str(), "re");
  if (statm == nullptr) return 0;
  unsigned long long sizePages = 0;
  unsigned long long residentPages = 0;
  const int fields = std::fscanf(statm, "%llu %llu", &sizePages, &residentPages);
  std::fclose(statm);
  if (fields != 2) return 0;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return residentPages * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
}

}  // namespace platform
