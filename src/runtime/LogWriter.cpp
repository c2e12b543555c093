/*
 * Runs the thread that writes queued log lines to the file, then waits for the period or for a
 * terminate or stop event. While the disk has room each run flushes the queue; when it is full the
 * queued lines are dropped and a warning is written once for the whole full spell, and the wait
 * becomes kDiskFullPeriodMs.
 */
#include "runtime/LogWriter.h"

#include "runtime/Debug.h"

#include <platform/debug_output.h>
#include <platform/thread_util.h>

namespace QivLog {

LogWriter::LogWriter(CDebug& owner, int periodMs)
    : owner_(owner), periodMs_(periodMs < 0 ? 0u : static_cast<std::uint32_t>(periodMs)) {
  Create(0, 0, "LogWriter");
  SetPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
}

LogWriter::~LogWriter() {
  Terminate();
}

void LogWriter::Terminate() {
  terminate_.Set();
  Stop(0);
}

void LogWriter::StopAndWait() {
  stop_.Set();
  Stop(0);
}

void LogWriter::OnStart() {
  // Character classification of this thread follows the system's locale, as the lines were written in it.
  threadLocale_.emplace();
}

void LogWriter::OnExit() {
  threadLocale_.reset();
}

void LogWriter::WriteBatch(std::uint32_t& waitMs) {
  if (owner_.HasFreeDiskSpace()) {
    diskFull_ = false;
    owner_.FlushQueue();
    return;
  }
  // Lines are dropped before the warning is queued, so the warning is what gets flushed.
  owner_.DropQueuedLines();
  if (!diskFull_) {
    owner_.LogRaw("\n\n\n");
    owner_.LogRaw("INSUFFISIENT DISK SPACE!!!");
    owner_.LogRaw("\n\n\n");
    diskFull_ = true;
    owner_.FlushQueue();
  }
  waitMs = kDiskFullPeriodMs;
}

int LogWriter::Run() {
  std::uint32_t waitMs = periodMs_;
  WriteBatch(waitMs);
  // Returns 0 once either event is set, and 1 when the wait ends by timing out.
  switch (platform::LocalEvent::WaitAny(terminate_, stop_, waitMs)) {
    case 0:
      platform::OutputDebugStringA("LogWriter: WAIT_OBJECT_0 + 0\r\n");
      return 0;
    case 1:
      platform::OutputDebugStringA("LogWriter: WAIT_OBJECT_0 + 1\r\n");
      return 0;
    default:
      return 1;
  }
}

}  // namespace QivLog
