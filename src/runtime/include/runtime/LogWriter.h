#pragma once
// The thread that writes the process logger's queue to the log file, one batch per period.
#include <cstdint>
#include <optional>

#include <platform/local_event.h>
#include <platform/thread_locale.h>

#include "runtime/Thread.h"

namespace QivLog {

class CDebug;

class LogWriter : public Thread {
 public:
  // Period used while the log's volume lacks free space.
  static constexpr std::uint32_t kDiskFullPeriodMs = 3000;

  // Starts the thread "LogWriter" at below-normal priority; `owner` outlives the writer.
  LogWriter(CDebug& owner, int periodMs);
  ~LogWriter() override;

  // Ends the loop after the pass under way and waits for the thread to end.
  void StopAndWait();
  // The same, announced as a termination; the thread is never cut off, as it may hold the file lock or the
  // cross-process mutex. The destructor terminates a writer that still runs.
  void Terminate();
  // Whether the writer was asked to end (StopAndWait, Terminate, or Thread's RequestStop, which takes
  // effect when the current wait for the next pass is over). The events tell it also when the thread had
  // already ended by the time Stop looked for it, so Stop did not count the request.
  bool IsStopping() const { return IsStopRequested() || stop_.Peek() || terminate_.Peek(); }

 protected:
  int Run() override;
  void OnStart() override;
  void OnExit() override;

 private:
  void WriteBatch(std::uint32_t& waitMs);

  CDebug& owner_;
  const std::uint32_t periodMs_;
  platform::LocalEvent terminate_{true, false};
  platform::LocalEvent stop_{true, false};
  bool diskFull_ = false;
  std::optional<platform::ThreadCharacterLocale> threadLocale_;
};

}  // namespace QivLog
