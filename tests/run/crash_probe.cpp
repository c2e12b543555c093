// A small program that installs the crash dumper as the runner does and then crashes in the way its first
// argument names: segv, abort, throw, fpe, overflow, threads (two threads fault at once), handler (a fault
// inside the crash handler), worker (a fault on a second thread while the main thread waits), thread_overflow
// (a stack overflow on a thread of the runtime).
#include <platform/crash_handler.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/CrashSettingsKey.h"
#include "runtime/MiniDumper.h"
#include "runtime/Thread.h"

namespace {

MiniDumper g_dumper(false);
const bool g_settingsRead = [] {
  CrashSettingsKey key;
  g_dumper.SetShowMessage(key.QueryInt("ShowCrashMessage", 1) != 0);
  g_dumper.SetFullDump(key.QueryInt("FullDump", 0) != 0);
  return true;
}();

// An address no program maps; not null, so that the sanitizers' checks let the store through to the fault.
// The stores are not instrumented: two threads faulting on it at once are a crash, not a data race.
volatile int* volatile g_bad = reinterpret_cast<volatile int*>(16);

[[gnu::noinline, gnu::no_sanitize("address", "undefined", "thread")]] void Fault() {
  *g_bad = 1;
}

volatile int g_depthLimit = 1 << 30;

[[gnu::noinline]] int Recurse(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (depth > g_depthLimit) return pad[0];
  return Recurse(depth + 1) + pad[0];
}

[[gnu::no_sanitize("address", "undefined", "thread")]] void FaultInHandler() {
  *g_bad = 2;
}

// A runtime thread whose one step overflows its stack.
class OverflowingThread : public Thread {
 public:
  ~OverflowingThread() override { Stop(0); }

 protected:
  int Run() override { return Recurse(0); }
};

}  // namespace

int main(int argc, char** argv) {
  (void)g_settingsRead;
  const std::string mode = argc > 1 ? argv[1] : "";
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (mode == "segv") Fault();
  if (mode == "abort") std::abort();
  if (mode == "throw") throw std::runtime_error("probe failure");
  if (mode == "fpe") std::raise(SIGFPE);
  if (mode == "overflow") return Recurse(0);
  if (mode == "handler") {
    platform::SetCrashHandlerTestHook(&FaultInHandler);
    Fault();
  }
  if (mode == "threads") {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([] { Fault(); });
    for (auto& thread : threads) thread.join();
  }
  if (mode == "thread_overflow") {
    OverflowingThread thread;
    if (thread.Create() == 0) return 4;
    thread.WaitForExit();
  }
  if (mode == "worker") {
    std::thread worker([] { Fault(); });
    worker.join();
  }
  return 3;
}
