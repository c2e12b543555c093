// A process that returns from main while another of its threads forks in a loop. It holds named objects in
// two namespaces (object-name prefixes), and a global closes one of its handles when it is destroyed, after
// the exit step has removed the process's names. Ends with 0 when the exit ends; 2 when it cannot set up.
// The forks stop once that close is done: later the C library drops the fork handlers of the program and
// its libraries one by one, and a fork that runs meanwhile can make the library itself abort when several
// handlers are dropped under it (its own fault, not what this process is here for).
#include <platform/kernel_objects.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stopForking{false};
std::atomic<bool> g_forkingStopped{false};

// Built before main, so destroyed after the exit step that the first named object sets up.
struct ClosedAtExit {
  platform::HANDLE handle = nullptr;
  ~ClosedAtExit() {
    if (handle != nullptr) platform::CloseHandle(handle);
    g_stopForking.store(true);
    while (!g_forkingStopped.load()) std::this_thread::yield();
  }
} g_closedAtExit;

}  // namespace

int main() {
  const char* prefix = std::getenv("VANTOREL_OBJECT_PREFIX");
  if (prefix == nullptr) return 2;
  const std::string first = prefix;
  const std::string second = first + "second.";
  g_closedAtExit.handle = platform::CreateEventA(nullptr, true, false, "Vantorel.ExitFork.Closed");
  const platform::HANDLE kept = platform::CreateEventA(nullptr, true, false, "Vantorel.ExitFork.Kept");
  ::setenv("VANTOREL_OBJECT_PREFIX", second.c_str(), 1);
  const platform::HANDLE other = platform::CreateEventA(nullptr, true, false, "Vantorel.ExitFork.Other");
  ::setenv("VANTOREL_OBJECT_PREFIX", first.c_str(), 1);
  if (g_closedAtExit.handle == nullptr || kept == nullptr || other == nullptr) return 2;
  std::thread([] {
    while (!g_stopForking.load()) {
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      if (child > 0) ::waitpid(child, nullptr, 0);
    }
    g_forkingStopped.store(true);
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the forks are under way
  return 0;
}
