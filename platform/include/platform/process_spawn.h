#pragma once
// Starting a helper program: directly (no shell, no search path), in a session of its own, with the
// caller's environment. A detached thread waits for the child, so it never lingers as a zombie, and the
// child's end can be watched.
#include <atomic>
#include <memory>
#include <string>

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

}  // namespace platform
