#pragma once
// The process logger: one QivLog::CDebug per process, reached through GetProcessLogger(). A log call
// formats the whole line on the calling thread and appends it to a bounded in-memory queue; the
// LogWriter thread appends the queue to the process's log file every DebugFlushPeriod milliseconds.
// Lines can also be copied to the debugger output. Settings come from the registry at construction.
//
//   QivLog::GetProcessLogger()->LogDebug("SL: connected to %s", address.c_str());
//   QIV_DEBUG_LOCATION("cannot open %s (error %d)", name, error);   // error entry with file and line
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/Receiver.h"
#include "runtime/BuildStamp.h"
#include "runtime/CriticalSection.h"

#define QIV_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))

namespace QivLog {

class LogFile;
class LogLineQueue;
class LogWriter;
class IDebugServer;

// The registry root every component of the system passes.
inline constexpr const char* kDefaultRegistryRoot = "SOFTWARE\\Qiv\\Vantorel";

// Writing and copying the log for code that dumps diagnostics.
class ILogDumper {
 public:
  // Queues `text` unchanged: no prefix, no filter, no line feed added.
  virtual void Write(const char* text) = 0;
  // Flushes the queue to the file; then, when a name is given, copies the log file there (overwriting).
  virtual bool SaveCopy(const char* fileName) = 0;

  virtual ~ILogDumper() = default;
};

// The logger is also a Receiver: the debug server that copies lines to remote viewers delivers to it.
class CDebug : public ILogDumper, public Receiver {
 public:
  CDebug(const std::string& logDirectory, const std::string& registryRoot);
  ~CDebug() override;
  CDebug(const CDebug&) = delete;
  CDebug& operator=(const CDebug&) = delete;

  // Levels: 0 or less nothing, 1 errors and warnings, 2 also information and raw text, 3 also debug.
  int GetLevel() const { return level_.load(std::memory_order_relaxed); }
  void SetLevel(int level);

  void LogDebug(const char* format, ...) QIV_PRINTF_FORMAT(2, 3);    // level 3
  void LogInfo(const char* format, ...) QIV_PRINTF_FORMAT(2, 3);     // level 2
  void LogWarning(const char* format, ...) QIV_PRINTF_FORMAT(2, 3);  // level 1
  void LogInfoV(const char* format, va_list arguments) QIV_PRINTF_FORMAT(2, 0);
  // Error entry (level 1) with the source file, line, build stamp and the process's memory in use.
  void LogError(const char* file, int line, const char* buildStamp, const char* format, va_list arguments)
      QIV_PRINTF_FORMAT(5, 0);
  void LogErrorV(const char* file, int line, const char* buildStamp, const char* format, ...)
      QIV_PRINTF_FORMAT(5, 6);
  void LogErrorText(const char* file, int line, const char* buildStamp, const char* text);
  // Text without prefix and without an added line feed (level 2).
  void LogRaw(const char* format, ...) QIV_PRINTF_FORMAT(2, 3);
  // `text` plus a line feed as an information line to the file; the debugger copy is not cut.
  void LogText(const char* text);
  // Hexadecimal and character dump of `size` bytes at `address` (level 3).
  void LogBinaryDump(const void* address, int size);

  // The start-up block: processor, memory, platform, version, computer, user and module.
  void WriteStartupHeader();
  // Stops logging: writes what is queued, stops the writer and sets the level to 0.
  void Shutdown();
  void DropQueuedLines();
  // Inside a batch only (the file is open): formats and writes straight to the file.
  void WriteToOpenFile(const char* format, ...) QIV_PRINTF_FORMAT(2, 3);
  std::string GetLogFilePath() const;

  void Write(const char* text) override;
  bool SaveCopy(const char* fileName) override;

  // The debug server copies information lines to remote viewers. It is inactive unless started (nothing in
  // the system starts it); the server comes from the factory the messaging library installs
  // (SetDebugServerFactory), and without one starting does nothing. Shutdown stops it.
  void StartDebugServer(const char* portText);
  void StopDebugServer();
  // What the debug server's transports hand in (slave registrations).
  void OnReceive(CNetObject* object) override;
  // Publishes one line, built as LogInfo builds it, to every registered slave; only at level 2 and above
  // and only while a slave is registered.
  void LogToDebugServer(const char* format, ...) QIV_PRINTF_FORMAT(2, 3);
  const std::string& GetModuleName() const { return moduleName_; }

  // Used by the writer thread (and by SaveCopy and shutdown on the caller's thread).
  // Writes the queued lines to the log file as one batch, with the overflow notice when lines were lost.
  void FlushQueue();
  // Whether the log file's volume has room for more lines.
  bool HasFreeDiskSpace() const;

  // Tests: the clock and free-space probe of the log file, and the number of lines waiting.
  LogFile& File() { return *file_; }
  std::size_t QueuedLineCount();

 private:
  enum class LineKind { Debug, Info, Warning, Error };
  struct LineBuffer;

  void LogPrefixed(LineKind kind, const char* format, va_list arguments) QIV_PRINTF_FORMAT(3, 0);
  void LogErrorLine(const char* file, int line, const char* buildStamp, const char* text,
                    bool cutDebuggerCopy);
  // Builds prefix, infix, the caller's text (from `format` or, without one, `text`) and `suffix` into `line`.
  void BuildPrefixedLine(LineBuffer& line, LineKind kind, const char* format, va_list* arguments,
                         const char* text, const char* suffix) const;
  void Route(const char* line, std::size_t length, bool applyFilter, bool cutDebuggerCopy = true);
  // True when a finished line goes to the file: file output is on and, where applied, the filter matches.
  bool GoesToFile(const char* line, std::size_t length, bool applyFilter) const;
  void QueueLine(const char* text, std::size_t length);
  void StopWriter();
  void DeleteLogAtStart();

  const std::string logDirectory_;
  const std::string registryRoot_;
  const std::uint32_t mainThreadId_;
  std::string moduleName_;
  std::string extension_;
  std::string logFilePath_;
  std::uint32_t options_ = 1;
  std::atomic<int> level_{0};
  std::string filter_;
  std::uint64_t queueMaxLines_ = 5000;
  int flushPeriodMs_ = 500;
  std::unique_ptr<LogFile> file_;

  qivmisc::CriticalSection writerLock_;  // guards writer_ between Shutdown and destruction
  std::unique_ptr<LogWriter> writer_;

  qivmisc::CriticalSection
      debugServerLock_;  // guards making the debug server; it then lives as long as the logger
  std::unique_ptr<IDebugServer> debugServerOwner_;
  std::atomic<IDebugServer*> debugServer_{nullptr};

  std::unique_ptr<LogLineQueue> queue_;
};

// The current logger, created on first use with these arguments. Null only for a call that the logger's
// own construction makes on the constructing thread.
CDebug* GetProcessLogger(const std::string& logDirectory = "",
                         const std::string& registryRoot = kDefaultRegistryRoot);
// The logger this code owns, created when there is none.
CDebug* CreateProcessLogger(const std::string& logDirectory = "",
                            const std::string& registryRoot = kDefaultRegistryRoot);
// Replaces the current logger. A logger this code made (the owned one) is never freed while the process
// runs, so a pointer any caller was handed stays valid: when it was current it is shut down (its queue
// written, level 0, so later calls return at once) and kept, and the next CreateProcessLogger makes a new
// one. The process's end shuts the owned logger down the same way.
void SetProcessLogger(CDebug* logger);

// Where an error is reported: calling it writes an error entry with this file, line and build stamp.
class DebugLocation {
 public:
  DebugLocation(CDebug* logger, const char* file, const char* buildStamp, int line)
      : logger_(logger), file_(file), buildStamp_(buildStamp), line_(line) {}

  void operator()(const char* format, ...) const QIV_PRINTF_FORMAT(2, 3);

 private:
  CDebug* logger_;
  const char* file_;
  const char* buildStamp_;
  int line_;
};

}  // namespace QivLog

// An error entry at the place of the call, through the process logger.
#define QIV_DEBUG_LOCATION \
  QivLog::DebugLocation(QivLog::GetProcessLogger(), __FILE__, QivLog::BuildStamp(), __LINE__)
