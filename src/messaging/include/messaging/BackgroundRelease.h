#pragma once
// BackgroundRelease: runs a release whose close may wait (a channel's bounded flush) on a thread of its own,
// so that its caller goes on at once. The process's exit waits for the releases still under way, at most
// kExitWaitLimit, so that what they flush still goes out when the process ends right after starting them;
// releases that have not ended by then are reported in the log as lost.
#include <chrono>
#include <functional>

class BackgroundRelease {
 public:
  // The flush of a close by its own side (NetSocket's close-flush limit) plus the end of its threads.
  static constexpr std::chrono::milliseconds kExitWaitLimit{3000};

  // Runs `release` on a new thread (on the caller's thread when none can be had).
  static void Run(std::function<void()> release);
  // Waits until no release is under way, at most `limit`: true when none is.
  static bool WaitForAll(std::chrono::milliseconds limit);
  // How many releases are under way.
  static int InProgress();
};
