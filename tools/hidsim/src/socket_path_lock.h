#pragma once
// An exclusive hold on "<socket path>.lock", taken by every control server while it looks at its socket file
// and binds it, or removes it: two servers starting at the same moment cannot both take a path for free, and
// none can mistake another's socket, bound but not yet listening, for a stale one. The lock file exists only
// while held (the holder removes it before letting go), so a taker that finds the file it locked gone or
// replaced opens the new one; a holder killed leaves a file that the next taker simply takes.
#include <string>

namespace hidsim {

class SocketPathLock {
 public:
  // Waits up to five seconds for the hold (a server starting on the path holds it for a moment only).
  explicit SocketPathLock(const std::string& socket_path);
  ~SocketPathLock();
  SocketPathLock(const SocketPathLock&) = delete;
  SocketPathLock& operator=(const SocketPathLock&) = delete;

  // Empty when the hold was taken; else why not (the system's reason, or the time-out).
  const std::string& error() const { return error_; }

 private:
  void Close();

  const std::string path_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace hidsim
