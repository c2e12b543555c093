#pragma once
// The thread that writes the process logger's queue to the log file, one batch per period.
#include <atomic>
#include <cstdint>
#include <locale.h>

#include <platform/local_event.h>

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

  // Ends the loop after the pass under way and waits for the thread; only the first request stops it.
  void RequestStop();
  // Ends the writer at the end of the pass under way and waits for it; the thread is never cut off, as it
  // may hold the file lock or the cross-process mutex.
  void Terminate();
  // Whether a stop was requested (by RequestStop, Terminate or the destructor).
  bool IsStopping() const { return stopRequested_.load() != 0; }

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
  std::atomic<std::int32_t> stopRequested_{0};
  bool diskFull_ = false;
  locale_t threadLocale_ = nullptr;
};

}  // namespace QivLog
