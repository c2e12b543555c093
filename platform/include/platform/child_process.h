#pragma once
// Child processes, in their two forms:
// - `ChildProcess`: a program this process supervises (fork and exec), its standard input from /dev/null
//   and its output shared with the parent. Stopping asks it to end (SIGTERM) and kills it (SIGKILL) when
//   it has not ended within a grace period; destroying a running child stops it. A child is sent SIGTERM
//   when the thread that started it ends (the parent killed outright), so start children from a thread
//   that lives as long as they should.
// - `SpawnProgram`: a helper program started to live on its own: directly (no shell, no search path), in a
//   session of its own, with the caller's environment. A detached thread waits for the child, so it never
//   lingers as a zombie, and the child's end can be watched.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class ProgramCheck {
  ok,
  missing,
  notRegular,        // a folder, device, ...
  notExecutable,     // no execute permission for its owner
  writableByOthers,  // group or world may change it
  foreignOwner,      // belongs to a user other than this one and root
};

// Whether `path` is a program file this process may start: a regular, executable file that only its owner
// (this user or root) can change.
ProgramCheck CheckProgramFile(const std::string& path);

// What the waiting thread reports about a started child.
struct ChildState {
  std::atomic<bool> exited{false};
  std::atomic<int> status{0};
};

// Starts `path` with the argument list {path}. Answers the child's id and the state that the waiting thread
// fills, or -1 (errno set) when it cannot be started.
int SpawnProgram(const std::string& path, std::shared_ptr<ChildState>& state);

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
