#include "messaging/BackgroundRelease.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/Debug.h"

namespace {

// Never destroyed: a release thread may still be leaving it while the process's static objects go.
struct Releases {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

Releases& State() {
  static Releases* const state = new Releases;
  return *state;
}

void WaitAtExit() {
  if (BackgroundRelease::WaitForAll(BackgroundRelease::kExitWaitLimit)) return;
  if (QivLog::GetProcessLogger() == nullptr) return;
  QIV_DEBUG_LOCATION(
      "%d channel release(s) still under way at exit after %d ms: what they had not sent is lost",
      BackgroundRelease::InProgress(), static_cast<int>(BackgroundRelease::kExitWaitLimit.count()));
}

void RegisterExitWait() {
  static const bool registered = (std::atexit(&WaitAtExit), true);
  (void)registered;
}

}  // namespace

void BackgroundRelease::Run(std::function<void()> release) {
  RegisterExitWait();
  // One callable, shared with the thread: whichever side runs it also ends it there, so what it holds is
  // released on that side and nowhere else.
  auto task = std::make_shared<std::function<void()>>(std::move(release));
  Releases& state = State();
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    ++state.running;
  }
  auto finish = [&state] {
    std::lock_guard<std::mutex> guard(state.mutex);
    --state.running;
    state.ended.notify_all();
  };
  try {
    std::thread([task, finish]() {
      (*task)();
      *task = nullptr;
      finish();
    }).detach();
    return;
  } catch (...) {
    // No thread to be had (its resources or its memory): the caller waits for the release itself.
  }
  (*task)();
  *task = nullptr;
  finish();
}

bool BackgroundRelease::WaitForAll(std::chrono::milliseconds limit) {
  Releases& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  return state.ended.wait_for(lock, limit, [&state] { return state.running == 0; });
}

int BackgroundRelease::InProgress() {
  Releases& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.running;
}
