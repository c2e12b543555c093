#pragma once
// The process's last word on a fatal signal: a text crash report beside the program, a copy of the log next
// to it, a syslog entry and, when enabled, a message on standard error. Installed once per process.
//
// Everything the handler needs is prepared when it is installed (names, texts, the local time offset), so
// the handler itself calls only async-signal-safe functions and never allocates. One thread at a time runs
// it: a second crashing thread waits while the first writes, and the process then ends by the first
// thread's signal. A fault inside the handler ends the process at once with the default action.
#include <string>
#include <vector>

namespace platform {

struct CrashHandlerSettings {
  // Folder of the report files, without a trailing '/'.
  std::string folder;
  // Used in file names, as the syslog tag and in the message text.
  std::string sourceName;
  // Inserted after "-x64-" in the report's file name (may be empty).
  std::string versionText;
  // Log files tried in order; the first that opens is copied beside the report.
  std::vector<std::string> logFiles;
  // Datagram socket of the system log; empty means "/dev/log".
  std::string syslogSocket;
  bool showMessage = true;
  // Adds the raw stack memory of every thread to the report.
  bool fullDump = false;
};

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS and a terminate handler that
// records the type of an uncaught exception. A second call replaces the settings. False when a handler could
// not be installed.
bool InstallCrashHandler(const CrashHandlerSettings& settings);
// Restores the handlers that were in place before InstallCrashHandler.
void UninstallCrashHandler();
bool IsCrashHandlerInstalled();

void SetCrashShowMessage(bool show);
void SetCrashFullDump(bool full);

// Gives the calling thread an alternate signal stack, so that a stack overflow on it still reaches the
// handler; nothing when it has one already. The main thread gets one at installation, the runtime's threads
// when they start. The stack is taken down and freed when the thread ends.
void PrepareThreadForCrashReports();

// Tests: a function the handler calls after it took the crash lock (to fault inside the handler).
void SetCrashHandlerTestHook(void (*hook)());

}  // namespace platform
