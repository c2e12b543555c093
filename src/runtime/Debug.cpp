#include "runtime/Debug.h"

#include <cstdio>
#include <platform/debug_output.h>

// First stage: lines go to the debugger output only; the queue, the writer and the log file follow.
namespace QivLog {
namespace {

constexpr std::size_t kMaxLine = 4095;

std::string FormatText(const char* format, va_list arguments) {
  char buffer[kMaxLine + 1];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  return buffer;
}

}  // namespace

CDebug::CDebug(const std::string&, const std::string&) { level_ = 3; }
CDebug::~CDebug() = default;

void CDebug::SetLevel(int level) { level_ = level; }

void CDebug::LogDebug(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogPrefixed(LineKind::Debug, format, arguments);
  va_end(arguments);
}

void CDebug::LogInfo(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogPrefixed(LineKind::Info, format, arguments);
  va_end(arguments);
}

void CDebug::LogWarning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogPrefixed(LineKind::Warning, format, arguments);
  va_end(arguments);
}

void CDebug::LogInfoV(const char* format, va_list arguments) { LogPrefixed(LineKind::Info, format, arguments); }

void CDebug::LogError(const char*, int, const char*, const char* format, va_list arguments) {
  LogPrefixed(LineKind::Error, format, arguments);
}

void CDebug::LogErrorV(const char* file, int line, const char* buildStamp, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogError(file, line, buildStamp, format, arguments);
  va_end(arguments);
}

void CDebug::LogErrorText(const char*, int, const char*, const char* text) { Route(text, false); }

void CDebug::LogRaw(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Route(FormatText(format, arguments), true);
  va_end(arguments);
}

void CDebug::LogText(const char* text) { Route(std::string(text) + "\n", true); }
void CDebug::LogBinaryDump(const void*, int) {}
void CDebug::WriteStartupHeader() {}
void CDebug::Shutdown() { level_ = 0; }
void CDebug::DropQueuedLines() {}
void CDebug::WriteToOpenFile(const char*, ...) {}
std::string CDebug::GetLogFilePath() const { return {}; }
void CDebug::Write(const char* text) { Route(text, false); }
bool CDebug::SaveCopy(const char*) { return true; }

void CDebug::LogPrefixed(LineKind, const char* format, va_list arguments) {
  Route(FormatText(format, arguments) + "\n", true);
}

void CDebug::Route(const std::string& line, bool) {
  if (GetLevel() > 0) platform::OutputDebugStringA(line.c_str());
}

CDebug* CreateProcessLogger(const std::string& logDirectory, const std::string& registryRoot) {
  static CDebug* owned = new CDebug(logDirectory, registryRoot);
  return owned;
}

CDebug* GetProcessLogger(const std::string& logDirectory, const std::string& registryRoot) {
  return CreateProcessLogger(logDirectory, registryRoot);
}

void SetProcessLogger(CDebug*) {}

void DebugLocation::operator()(const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  if (logger_ != nullptr) logger_->LogError(file_, line_, buildStamp_, format, arguments);
  va_end(arguments);
}

}  // namespace QivLog
