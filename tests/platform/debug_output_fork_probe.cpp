// Forks while another thread is inside the process's first debugger-output call (held there as it opens its
// socket), and lets the child write. Exit code 0 when the child wrote and ended, 1 when it hung (it is
// killed then), 2 on a usage error.
#include <platform/debug_output.h>

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<pid_t> g_writer{0};
std::atomic<bool> g_inside{false};  // the writer is inside its first call, opening its socket
std::atomic<bool> g_done{false};    // the writer's first call returned
std::atomic<bool> g_forked{false};

bool WaitFor(const std::atomic<bool>& flag, const std::atomic<bool>& orElse) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!flag.load() && !orElse.load() && Clock::now() < deadline) ::sched_yield();
  return flag.load();
}

}  // namespace

// Stands in for the system's socket() for this program: the writer thread, opening the socket of its first
// text, stays inside that call until the main thread has forked, so the fork falls inside the first call.
extern "C" int socket(int domain, int type, int protocol) noexcept {
  const int fd = static_cast<int>(::syscall(SYS_socket, domain, type, protocol));
  if (::gettid() == g_writer.load()) {
    g_inside.store(true);
    WaitFor(g_forked, g_forked);
  }
  return fd;
}

namespace {

bool EndsWithin(pid_t child, std::chrono::seconds limit, int& status) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string option = argv[1];
    if (option == "--help" || option == "-h") {
      std::printf(
          "Usage: %s\nForks while another thread writes its first debugger output; exit code 0 when "
          "the child could write, 1 when it hung.\n",
          argv[0]);
      return 0;
    }
    if (option == "--version") {
      std::printf("debug_output_fork_probe 1.0\n");
      return 0;
    }
    std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[1]);
    return 2;
  }
  std::thread writer([] {
    g_writer.store(::gettid());
    platform::OutputDebugStringA("the first text of the process");
    g_done.store(true);
  });
  while (g_writer.load() == 0) ::sched_yield();
  WaitFor(g_inside, g_done);
  const pid_t child = ::fork();
  if (child == 0) {
    platform::OutputDebugStringA("from the child");
    ::_exit(0);
  }
  g_forked.store(true);
  writer.join();
  if (child < 0) return 2;
  int status = -1;
  if (!EndsWithin(child, std::chrono::seconds(10), status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    std::fprintf(stderr, "the child hangs in its debugger output\n");
    return 1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
