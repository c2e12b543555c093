#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {

ProgramCheck CheckProgramFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ProgramCheck::missing;
  if (!S_ISREG(info.st_mode)) return ProgramCheck::notRegular;
  if ((info.st_mode & S_IXUSR) == 0) return ProgramCheck::notExecutable;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return ProgramCheck::writableByOthers;
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return ProgramCheck::foreignOwner;
  return ProgramCheck::ok;
}

// The system's spawn blocks every signal across its own fork and sets each caught signal back to its default
// action in the child before the exec, so no handler of this process runs in the helper.
int SpawnProgram(const std::string& path, std::shared_ptr<ChildState>& state) {
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return -1;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string argument = path;
  char* arguments[] = {argument.data(), nullptr};
  pid_t child = -1;
  const int result = ::posix_spawn(&child, path.c_str(), nullptr, &attributes, arguments, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    errno = result;
    return -1;
  }
  state = std::make_shared<ChildState>();
  std::thread([child, watched = state] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    watched->status.store(status);
    watched->exited.store(true);
  }).detach();
  return child;
}

ChildProcess::~ChildProcess() {
  Stop(std::chrono::seconds(5));
}

namespace {

// In a forked child before its exec: every signal this process catches goes back to its default action, so
// that no handler of the parent ever runs in the child (a SIGTERM sent meanwhile would run the parent's
// handler there and be lost). Signals the parent ignores stay ignored, as an exec keeps them. Only
// async-signal-safe calls.
void ResetCaughtSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;  // none such, or reserved by the C library
    if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) continue;
    struct sigaction reset {};
    reset.sa_handler = SIG_DFL;
    sigemptyset(&reset.sa_mask);
    ::sigaction(signal, &reset, nullptr);
  }
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
  if (IsRunning() || arguments.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  // Every signal is blocked across the fork: the child starts with them blocked and takes none before its
  // handlers are reset; one sent to it meanwhile waits, and is taken with its default action once the
  // child lets signals through again. The parent's mask is as it was once the fork is done.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. The child is asked to end when the process
    // (thread) that started it goes, so a parent killed outright leaves no child behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ResetCaughtSignals();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    errno = forkError;
    return false;
  }
  pid_ = pid;
  return true;
}

int ChildProcess::Reap(bool block) {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return -2;  // still running
  pid_ = -1;
  lastStatus_ = done < 0 ? -1 : status;
  return lastStatus_;
}

bool ChildProcess::IsRunning() {
  return pid_ > 0 && Reap(false) == -2;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    const int status = Reap(false);
    if (status != -2) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Kill();
}

int ChildProcess::Kill() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGKILL);
  return Reap(true);
}

}  // namespace platform
