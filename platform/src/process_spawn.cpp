/*
 * Vets a program file before it is started, and starts it as a child in a new session whose exit
 * status a detached thread records in a shared ChildState.
 */
#include "platform/process_spawn.h"

#include <signal.h>
#include <spawn.h>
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
  // Files that group or others may write are refused, as are files owned by neither root nor the
  // effective user.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return ProgramCheck::writableByOthers;
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return ProgramCheck::foreignOwner;
  return ProgramCheck::ok;
}

int SpawnProgram(const std::string& path, std::shared_ptr<ChildState>& state) {
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return -1;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The child starts with no blocked signals and SIGPIPE at its default action, whatever this
  // process has set.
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
  // The thread holds its own reference, so the state lives until the child is reaped even if the
  // caller drops it.
  std::thread([child, watched = state] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // status is stored before exited, so a reader that sees exited also sees the status.
    watched->status.store(status);
    watched->exited.store(true);
  }).detach();
  return child;
}

}  // namespace platform
