#pragma once
// An in-process event (the class library's CEvent): manual or auto reset, timed waits, binary state.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class LocalEvent {
 public:
  explicit LocalEvent(bool manualReset = false, bool initialState = false);
  LocalEvent(const LocalEvent&) = delete;
  LocalEvent& operator=(const LocalEvent&) = delete;

  void Set();
  void Reset();
  bool Peek() const;
  // Waits up to `milliseconds` (INFINITE waits forever); true when signalled. An auto-reset event is
  // consumed by the waiter it wakes.
  bool Wait(std::uint32_t milliseconds = 0xFFFFFFFFu);

  // Waits for either event, preferring `first` when both are signalled: 0 for `first`, 1 for `second`,
  // -1 on time-out.
  static int WaitAny(LocalEvent& first, LocalEvent& second, std::uint32_t milliseconds);

 private:
  struct AnyWaiter;

  bool TryConsumeLocked();
  bool TryConsume();
  void AddWaiter(AnyWaiter* waiter);
  void RemoveWaiter(AnyWaiter* waiter);

  const bool manualReset_;
  bool signalled_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AnyWaiter*> anyWaiters_;  // threads in WaitAny on this event
};

}  // namespace platform
