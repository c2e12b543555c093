#include "runtime/Thread.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <typeinfo>

#include <platform/crash_handler.h>
#include <platform/last_error.h>
#include <platform/native_thread.h>
#include <platform/process_info.h>
#include <platform/thread_util.h>
#include <platform/type_name.h>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/FormatText.h"

// What the system thread and its owner share. It outlives the Thread object when the thread deletes its
// own object, so that the end of the thread can still be signalled.
struct Thread::Control {
  std::mutex mutex;
  std::condition_variable changed;
  bool idKnown = false;
  bool ended = false;
  std::uint32_t threadId = 0;
  std::uint32_t suspendCount = 0;
  int priority = platform::THREAD_PRIORITY_NORMAL;
  bool priorityPending = false;
};

namespace {

// Windows refuses to suspend a thread more often than this.
constexpr std::uint32_t kMaximumSuspendCount = 0x7F;
// Not forced: a warning every this many wait slices.
constexpr std::uint32_t kSlicesPerWarning = 100;
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// Forced: this many polls before the thread is reported as not ending.
constexpr int kForcedPolls = 1000;
constexpr auto kForcedPoll = std::chrono::milliseconds(10);

std::atomic<std::int32_t> g_instanceCount{0};

enum class LogKind { Information, Warning, Error };

// The one place where this unit writes its log lines: through the process logger.
void LogLine(LogKind kind, const char* file, int line, const std::string& text) {
  QivLog::CDebug* logger = QivLog::GetProcessLogger();
  if (logger == nullptr) return;
  switch (kind) {
    case LogKind::Information:
      logger->LogInfo("%s", text.c_str());
      break;
    case LogKind::Warning:
      logger->LogWarning("%s", text.c_str());
      break;
    case LogKind::Error:
      logger->LogErrorText(file, line, QivLog::BuildStamp(), text.c_str());
      break;
  }
}

#define THREAD_LOG(kind, ...) LogLine(kind, __FILE__, __LINE__, FormatText(__VA_ARGS__))

void CopyName(char (&target)[Thread::MAX_NAME_LENGTH + 1], const char* source) {
  std::strncpy(target, source, Thread::MAX_NAME_LENGTH);
  target[Thread::MAX_NAME_LENGTH] = '\0';
}

int AsInt(std::uint32_t value) {
  return static_cast<int>(value);
}

}  // namespace

struct Thread::StartArguments {
  Thread* thread;
  std::shared_ptr<Thread::Control> control;
};

Thread::Thread() {
  CopyName(name_, platform::DemangledTypeName(typeid(*this)).c_str());
  g_instanceCount.fetch_add(1);
}

Thread::~Thread() {
  const std::shared_ptr<Control> control = CurrentControl();
  assert((!control || control->threadId == platform::GetCurrentThreadId()) &&
         "a Thread subclass must stop its thread in its own destructor");
  Stop(0);
  // A thread that has just given up its handle may still be leaving the exit lock.
  { AutoLock exitGuard(exitLock_); }
  {
    AutoLock handleGuard(handleLock_);
    handle_.reset();
  }
  g_instanceCount.fetch_sub(1);
}

void Thread::Delete() {
  delete this;
}

int Thread::Create(std::uint32_t flags, std::uint32_t stackSize, const char* name) {
  AutoLock handleGuard(handleLock_);
  if (handle_) return 0;
  if (name != nullptr && *name != '\0') CopyName(name_, name);
  stopCount_.store(0);

  auto control = std::make_shared<Control>();
  control->suspendCount = (flags & CREATE_SUSPENDED) != 0 ? 1 : 0;

  auto* arguments = new StartArguments{this, control};
  const int result =
      platform::StartNativeThread(&Thread::Entry, arguments, stackSize != 0 ? stackSize : DEFAULT_STACK_SIZE);
  if (result != 0) {
    delete arguments;
    lastErrno_ = result;
    lastDosErrno_ = result;
    errno = result;
    return 0;
  }

  {
    // Callers use the id at once, so it is known before Create returns.
    std::unique_lock<std::mutex> controlGuard(control->mutex);
    control->changed.wait(controlGuard, [&control] { return control->idKnown; });
    threadId_.store(control->threadId);
  }
  handle_ = std::move(control);
  return 1;
}

void* Thread::Entry(void* argument) {
  std::unique_ptr<StartArguments> arguments(static_cast<StartArguments*>(argument));
  Thread* const self = arguments->thread;
  const std::shared_ptr<Control> control = std::move(arguments->control);
  arguments.reset();
  // A stack overflow on this thread then still reaches the crash handler.
  platform::PrepareThreadForCrashReports();
  {
    std::lock_guard<std::mutex> guard(control->mutex);
    control->threadId = platform::GetCurrentThreadId();
    control->idKnown = true;
  }
  control->changed.notify_all();

  self->RunLoop(*control);
  // The object may be gone now; only the shared control is touched.
  {
    std::lock_guard<std::mutex> guard(control->mutex);
    control->ended = true;
  }
  control->changed.notify_all();
  return nullptr;
}

// The cooperative suspend point: holds while the thread is suspended, then takes over a priority that its
// owner set, so that the calling-thread priority the logger reads matches.
void Thread::HoldWhileSuspended(Control& control) {
  int priority = 0;
  bool apply = false;
  {
    std::unique_lock<std::mutex> guard(control.mutex);
    control.changed.wait(guard, [&control] { return control.suspendCount == 0; });
    apply = control.priorityPending;
    priority = control.priority;
    control.priorityPending = false;
  }
  if (apply) platform::SetCurrentThreadPriority(priority);
}

void Thread::RunLoop(Control& control) {
  HoldWhileSuspended(control);
  if (name_[0] != '\0') platform::SetCurrentThreadName(name_);
  OnStart();
  while (stopCount_.load() == 0) {
    HoldWhileSuspended(control);
    if (stopCount_.load() != 0) break;
    started_.Set();
    if (Run() == 0) break;
    Wait();
  }
  OnExit();
  FinishOnThread();
}

void Thread::FinishOnThread() {
  AutoLock exitGuard(exitLock_);
  if (autoDelete_ != 0) {
    alive_ = 0;
    exitGuard.Unlock();
    Delete();
    return;
  }
  // Given up under the exit lock, so that DeleteWhenStopped sees either a running thread that will
  // delete the object or no thread at all.
  AutoLock handleGuard(handleLock_);
  handle_.reset();
}

std::shared_ptr<Thread::Control> Thread::CurrentControl() const {
  AutoLock handleGuard(handleLock_);
  return handle_;
}

int Thread::Stop(int force) {
  const std::shared_ptr<Control> control = CurrentControl();
  if (!control) return 0;
  stopCount_.fetch_add(1);
  WakeForStop(*control);
  if (control->threadId != platform::GetCurrentThreadId()) WaitForExit(force);
  return 1;
}

void Thread::WakeForStop(Control& control) {
  const int id = AsInt(control.threadId);
  std::uint32_t previous = Resume();
  if (previous == SUSPEND_FAILED) {
    // A thread that saw the stop request and ended meanwhile has given up its handle: nothing to wake.
    if (CurrentControl().get() != &control) return;
    THREAD_LOG(LogKind::Warning, "Resume thread error (first attempt) (%04d) GetLastError=%d", id,
               platform::GetLastError());
    return;
  }
  if (previous <= 1) return;
  THREAD_LOG(LogKind::Warning, "Thread (%04d) has being suspended %d times. Forced wake up.", id,
             AsInt(previous));
  while (previous > 1) {
    previous = Resume();
    if (previous == SUSPEND_FAILED) {
      THREAD_LOG(LogKind::Warning, "Resume thread error (next attempts) (%04d) GetLastError=%d", id,
                 platform::GetLastError());
      return;
    }
  }
}

void Thread::WaitForExit(int force) {
  const std::shared_ptr<Control> control = CurrentControl();
  if (!control) return;
  const int id = AsInt(control->threadId);
  auto ended = [&control] { return control->ended; };
  std::unique_lock<std::mutex> guard(control->mutex);
  if (force != 0) {
    for (int poll = 0; poll < kForcedPolls; ++poll) {
      if (control->changed.wait_for(guard, kForcedPoll, ended)) return;
    }
    guard.unlock();
    // Ending a thread from outside would leave its locks held: report it and keep waiting.
    THREAD_LOG(LogKind::Error, "Abnormal thread (%04d) termination by thread %04d", id,
               AsInt(platform::GetCurrentThreadId()));
    guard.lock();
  }
  for (std::uint32_t timeouts = 0; !control->changed.wait_for(guard, kWaitSlice, ended);) {
    if (++timeouts % kSlicesPerWarning != 0) continue;
    guard.unlock();
    THREAD_LOG(LogKind::Warning, "Thread (%04d) is not stopped (possible deadlock), attempt=%d", id,
               AsInt(timeouts));
    guard.lock();
  }
}

void Thread::RequestStop() {
  stopCount_.fetch_add(1);
}

int Thread::DeleteWhenStopped() {
  AutoLock exitGuard(exitLock_);
  autoDelete_ = 1;
  if (alive_ != 0 && IsRunning() == 0) {
    alive_ = 0;
    exitGuard.Unlock();
    Delete();
    return 1;
  }
  // Asked under the exit lock: once it is released the thread may delete the object at any moment.
  stopCount_.fetch_add(1);
  return 0;
}

std::uint32_t Thread::Suspend() {
  const std::shared_ptr<Control> control = CurrentControl();
  if (!control) {
    platform::SetLastError(platform::ERROR_INVALID_HANDLE);
    return SUSPEND_FAILED;
  }
  const int id = AsInt(control->threadId);
  const int caller = AsInt(platform::GetCurrentThreadId());
  std::uint32_t previous = 0;
  {
    std::lock_guard<std::mutex> guard(control->mutex);
    previous = control->suspendCount;
    if (previous < kMaximumSuspendCount) ++control->suspendCount;
  }
  if (previous >= kMaximumSuspendCount) {
    const auto error = static_cast<int>(platform::LastErrorOfSystemError(EAGAIN));
    THREAD_LOG(LogKind::Warning, "Suspend (%04d) by %04d. Error GetLastError=%d", id, caller, error);
    platform::SetLastError(error);  // set after logging, which may change it
    return SUSPEND_FAILED;
  }
  if (previous > 0) {
    THREAD_LOG(LogKind::Information,
               "Suspend (%04d) by %04d. Thread already been suspeded. Just increase suspend count=%d", id,
               caller, AsInt(previous + 1));
  }
  return previous;
}

std::uint32_t Thread::Resume() {
  const std::shared_ptr<Control> control = CurrentControl();
  if (!control) {
    platform::SetLastError(platform::ERROR_INVALID_HANDLE);
    return SUSPEND_FAILED;
  }
  std::uint32_t previous = 0;
  {
    std::lock_guard<std::mutex> guard(control->mutex);
    previous = control->suspendCount;
    if (previous > 0) --control->suspendCount;
  }
  if (previous == 1) control->changed.notify_all();
  if (previous > 1) {
    THREAD_LOG(LogKind::Information,
               "Resume (%04d) by %04d. Thread hasn't been resumed. Just decreased suspend count=%d",
               AsInt(control->threadId), AsInt(platform::GetCurrentThreadId()), AsInt(previous - 1));
  }
  return previous;
}

int Thread::SetPriority(int priority) {
  const std::shared_ptr<Control> control = CurrentControl();
  if (!control) return 0;
  if (!platform::IsValidThreadPriority(priority)) {
    errno = EINVAL;
    return 0;
  }
  const bool own = control->threadId == platform::GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(control->mutex);
    control->priority = priority;
    control->priorityPending = !own;
  }
  // Applied best effort, as the system may refuse a higher priority to an unprivileged process.
  if (own) {
    platform::SetCurrentThreadPriority(priority);
  } else {
    platform::ApplyThreadPriority(control->threadId, priority);
  }
  return 1;
}

int Thread::GetPriority() const {
  const std::shared_ptr<Control> control = CurrentControl();
  if (!control) return 0;
  std::lock_guard<std::mutex> guard(control->mutex);
  return control->priority;
}

platform::HANDLE Thread::GetHandle() const {
  const std::shared_ptr<Control> control = CurrentControl();
  return control ? static_cast<platform::HANDLE>(control.get()) : platform::INVALID_HANDLE_VALUE;
}

std::uint32_t Thread::GetThreadId() const {
  return threadId_.load();
}

int Thread::IsAutoDelete() const {
  AutoLock exitGuard(exitLock_);
  return autoDelete_;
}

void Thread::SetAutoDelete(int value) {
  AutoLock exitGuard(exitLock_);
  autoDelete_ = value;
}

int Thread::IsAlive() const {
  AutoLock exitGuard(exitLock_);
  return alive_;
}

int Thread::IsRunning() const {
  AutoLock handleGuard(handleLock_);
  return handle_ ? 1 : 0;
}

std::int32_t Thread::GetInstanceCount() {
  return g_instanceCount.load();
}

void Thread::GiveUpTimeSlice() {
  std::this_thread::yield();
}
