#pragma once
// Base class of every worker thread of the runtime and messaging libraries. A subclass supplies one step of
// work (Run); the base owns the system thread, runs the step in a loop until it is asked to stop or the step
// returns 0, and offers stop, suspend, resume and priority control.
//
// Suspend and resume are cooperative: a suspended thread holds before its first step and before every
// further step, never in the middle of one. A thread is never killed: a forced stop bounds the wait before it
// reports the thread as not ending, then keeps waiting, because ending it from outside would leave its locks
// held and its object half torn down.
//
// Subclasses stop their thread in their own destructor (Stop(0)): by the time the base destructor runs the
// subclass part is gone, so the base cannot safely wait for a thread that may still call Run or Wait.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <platform/kernel_objects.h>
#include <platform/local_event.h>

#include "runtime/CriticalSection.h"

class Thread {
 public:
  // Creation flag: the new thread holds before its first step until Resume.
  static constexpr std::uint32_t CREATE_SUSPENDED = 0x00000004u;
  // Stack reserved when Create is given a size of 0.
  static constexpr std::uint32_t DEFAULT_STACK_SIZE = 262144u;
  // Suspend and Resume answer this on failure.
  static constexpr std::uint32_t SUSPEND_FAILED = 0xFFFFFFFFu;
  // Longest name kept, in characters.
  static constexpr std::size_t MAX_NAME_LENGTH = 63;

  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  // Deletes the object through its virtual destructor. The thread calls it on itself at the end of an
  // auto-delete thread.
  virtual void Delete();

  // Starts the thread: 1 on success, 0 on failure (also when a thread of this object still runs). `flags`
  // is 0 or CREATE_SUSPENDED; a stack size of 0 means DEFAULT_STACK_SIZE; a non-empty `name` replaces the
  // stored name. Returns once the thread's id is known; it does not wait for the thread's first step.
  int Create(std::uint32_t flags = 0, std::uint32_t stackSize = 0, const char* name = nullptr);

  // Asks the thread to end and, unless called on the thread itself, waits for it: 0 when there was no
  // thread, else 1. `force` non-zero bounds the wait after which the thread is reported as not ending.
  int Stop(int force = 0);
  // Waits until the thread has ended (the waiting half of Stop).
  void WaitForExit(int force = 0);
  // Adds 1 to the stop count without waiting.
  void RequestStop();

  // Hands the object over to its own thread: 1 when it was deleted at once (no thread running), else 0 and
  // the thread deletes it when its loop ends. The caller must not touch the object after this call.
  int DeleteWhenStopped();

  // Previous suspend count, or SUSPEND_FAILED (errno set) without a running thread.
  std::uint32_t Suspend();
  std::uint32_t Resume();

  // Windows thread priority values (platform/thread_util.h). SetPriority answers 1 when stored and applied,
  // 0 without a thread or for an unknown value; GetPriority answers 0 without a thread.
  int SetPriority(int priority);
  int GetPriority() const;

  // An opaque value identifying the running thread, INVALID_HANDLE_VALUE without one.
  platform::HANDLE GetHandle() const;
  // The kernel id of the thread last created; 0 before the first Create.
  std::uint32_t GetThreadId() const;
  const char* GetName() const { return name_; }

  int IsAutoDelete() const;
  void SetAutoDelete(int value);
  int IsAlive() const;
  // Whether a thread is held (from a successful Create until the thread's end).
  int IsRunning() const;

  // Error codes saved when thread creation failed.
  int GetLastErrno() const { return lastErrno_; }
  int GetLastDosErrno() const { return lastDosErrno_; }

  // Number of Thread objects alive in the process.
  static std::int32_t GetInstanceCount();
  static void GiveUpTimeSlice();

 protected:
  // One step of work; 0 ends the loop.
  virtual int Run() = 0;
  // Called after every step that returned non-zero; subclasses wait for their next work here.
  virtual void Wait() {}
  // Called once on the new thread before the loop, and once after it.
  virtual void OnStart() {}
  virtual void OnExit() {}

  // Whether a stop was asked for since the last Create.
  bool IsStopRequested() const { return stopCount_.load() != 0; }
  // Set by the thread before every step; never reset.
  platform::LocalEvent& StartedEvent() { return started_; }

 private:
  struct Control;
  struct StartArguments;

  static void* Entry(void* argument);
  void RunLoop(Control& control);
  static void HoldWhileSuspended(Control& control);
  void FinishOnThread();
  std::shared_ptr<Control> CurrentControl() const;
  void WakeForStop(Control& control);

  // Guards autoDelete_ and alive_, and orders the thread's end against DeleteWhenStopped.
  mutable qivmisc::CriticalSection exitLock_;
  std::atomic<std::uint32_t> threadId_{0};
  std::atomic<std::int32_t> stopCount_{0};
  int autoDelete_ = 0;
  platform::LocalEvent started_{true, false};
  int alive_ = 1;
  // Guards handle_; taken after exitLock_ when both are held.
  std::shared_ptr<Control> handle_;
  mutable qivmisc::CriticalSection handleLock_;
  int lastErrno_ = 0;
  int lastDosErrno_ = 0;
  char name_[MAX_NAME_LENGTH + 1] = {};
};
