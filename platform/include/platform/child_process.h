#pragma once
// A program started as a child process (fork and exec), its standard input from /dev/null and its
// output shared with the parent. Stopping asks it to end (SIGTERM) and kills it (SIGKILL) when it has
// not ended within a grace period; destroying a running child stops it. A child is sent SIGTERM when
// the thread that started it ends (the parent killed outright), so start children from a thread that
// lives as long as they should.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts `arguments[0]` with `arguments`; false when a child runs already or it cannot be started
  // (a program that cannot be executed ends at once with exit code 127).
  bool Start(const std::vector<std::string>& arguments);
  // True while the child has not ended (reaps it when it has).
  bool IsRunning();
  // The waitpid status of the last child reaped, -1 before any.
  int LastStatus() const { return lastStatus_; }
  pid_t Pid() const { return pid_; }
  // SIGTERM, then SIGKILL after `grace`; the exit status as waitpid reports it, -1 without a child.
  int Stop(std::chrono::milliseconds grace);
  // SIGKILL and reap; -1 without a child.
  int Kill();

 private:
  int Reap(bool block);

  pid_t pid_ = -1;
  int lastStatus_ = -1;
};

}  // namespace platform
