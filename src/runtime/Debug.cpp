#include "runtime/Debug.h"

#include "runtime/AutoLock.h"
#include "runtime/DebugServerInterface.h"
#include "runtime/LogFile.h"
#include "runtime/LogFilePath.h"
#include "runtime/LogLinePrefix.h"
#include "runtime/LogSettings.h"
#include "runtime/LogStartupHeader.h"
#include "runtime/LogWriter.h"

#include <platform/debug_output.h>
#include <platform/process_info.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace QivLog {
namespace {

constexpr std::size_t kMaxLine = 4095;  // longest line, line feed included
constexpr std::size_t kMaxDebuggerLine = 2047;  // longest debugger copy before its line feed
constexpr std::size_t kPrefixCapacity = 256;
constexpr int kBytesPerDumpLine = 16;

// The caller's text, formatted on its own (at most kMaxLine characters): the finished text is never used
// as a format afterwards.
struct FormattedText {
  char text[kMaxLine + 1];
};

void FormatInto(FormattedText& out, const char* format, va_list arguments) QIV_PRINTF_FORMAT(2, 0);
void FormatInto(FormattedText& out, const char* format, va_list arguments) {
  if (std::vsnprintf(out.text, sizeof out.text, format, arguments) < 0) out.text[0] = '\0';
}

// The file name part of a source path, after its last slash or backslash.
const char* FileNameOf(const char* path) {
  if (path == nullptr) return "";
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  return name;
}

// Cuts a finished line to kMaxLine characters, keeping its closing line feed so that the next line
// still starts on a line of its own.
void CutLine(std::string& line) {
  if (line.size() <= kMaxLine) return;
  const bool endsLine = line.back() == '\n';
  line.resize(endsLine ? kMaxLine - 1 : kMaxLine);
  if (endsLine) line.push_back('\n');
}

int MinimumLevelOf(int kind) { return kind == 0 ? 3 : kind == 1 ? 2 : 1; }

bool IsCodeInExecutable() {
  std::error_code error;
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  return !error && platform::GetModulePathOf(reinterpret_cast<const void*>(&IsCodeInExecutable)) == executable;
}

std::string DumpLine(const unsigned char* bytes, int count) {
  std::string hex;
  std::string characters;
  for (int i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x ", bytes[i]);
    hex += pair;
    characters.push_back(std::isalnum(bytes[i]) ? static_cast<char>(bytes[i]) : '.');
  }
  return hex + "\t" + characters + "\n";
}

std::string DumpBoundary(const char* what, const void* address, int size) {
  char text[128];
  std::snprintf(text, sizeof text, "%s Binary Dump (Address:%016" PRIXPTR "\t Size:%d)\n", what,
                reinterpret_cast<std::uintptr_t>(address), size);
  return text;
}

}  // namespace

CDebug::CDebug(const std::string& logDirectory, const std::string& registryRoot)
    : logDirectory_(logDirectory), registryRoot_(registryRoot), mainThreadId_(platform::GetCurrentThreadId()) {
  const std::string executable = platform::GetExecutablePath();
  moduleName_ = ModuleNameOf(executable);
  const LogSettings settings = LogSettings::Load(registryRoot_, moduleName_);
  extension_ = settings.extension;
  options_ = settings.debugOptions;
  filter_ = settings.filter;
  queueMaxLines_ = settings.queueMaxLines;
  flushPeriodMs_ = settings.flushPeriodMs;

  const std::string executableFolder = FolderOfPath(executable);
  logFilePath_ = ChooseLogFilePath(logDirectory_, settings.path.empty() ? executableFolder : settings.path,
                                   executableFolder, moduleName_, extension_);
  const std::string notice = "Process '" + moduleName_ + "': write log to: '" + logFilePath_ +
                             "' and using registry: '" + registryRoot_ + "'";
  platform::OutputDebugStringA(notice.c_str());

  file_ = std::make_unique<LogFile>(logFilePath_, moduleName_,
                                    LogRotationSettings{settings.debugTime, settings.debugSize, settings.debugZipDays});
  if (settings.debugTime == 0) DeleteLogAtStart();
  level_.store(settings.level);
  if (settings.level > 0) writer_ = std::make_unique<LogWriter>(*this, flushPeriodMs_);
}

CDebug::~CDebug() {
  Shutdown();
  {
    std::lock_guard<std::mutex> guard(writerLock_);
    writer_.reset();
  }
  DropQueuedLines();
}

void CDebug::DeleteLogAtStart() {
  // Inside another program (the plug-in in the host) the log belongs to that program's running
  // processes: only an executable of its own starts a new file.
  if (IsCodeInExecutable()) file_->DeleteAtStart();
}

void CDebug::SetLevel(int level) { level_.store(level); }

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

void CDebug::LogError(const char* file, int line, const char* buildStamp, const char* format, va_list arguments) {
  if (GetLevel() < 1) return;
  FormattedText text;
  FormatInto(text, format, arguments);
  LogErrorLine(file, line, buildStamp, text.text, true);
}

void CDebug::LogErrorV(const char* file, int line, const char* buildStamp, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogError(file, line, buildStamp, format, arguments);
  va_end(arguments);
}

void CDebug::LogErrorText(const char* file, int line, const char* buildStamp, const char* text) {
  if (GetLevel() < 1) return;
  LogErrorLine(file, line, buildStamp, text == nullptr ? "" : text, false);
}

void CDebug::LogErrorLine(const char* file, int line, const char* buildStamp, const char* text,
                          bool cutDebuggerCopy) {
  char suffix[512];
  std::snprintf(suffix, sizeof suffix, " (file:%s line:%d ver:%s memory:%" PRIu64 " MB)", FileNameOf(file), line,
                buildStamp == nullptr ? "" : buildStamp, platform::GetProcessResidentBytes() >> 20);
  Route(PrefixedLine(LineKind::Error, text, suffix), false, cutDebuggerCopy);
}

void CDebug::LogRaw(const char* format, ...) {
  if (GetLevel() < 2) return;
  FormattedText text;
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, format, arguments);
  va_end(arguments);
  Route(text.text, true);
}

void CDebug::LogText(const char* text) {
  const char* body = text == nullptr ? "" : text;
  if ((options_ & LogSettings::kDebuggerOutput) != 0) platform::OutputDebugStringA(body);
  std::string line = PrefixedLine(LineKind::Info, (std::string(body) + "\n").c_str());
  if (GoesToFile(line, true)) QueueLine(std::move(line));
}

void CDebug::LogBinaryDump(const void* address, int size) {
  if (GetLevel() < 3) return;
  const auto* bytes = static_cast<const unsigned char*>(address);
  QueueLine(DumpBoundary("Begin", address, size));
  for (int offset = 0; bytes != nullptr && offset < size; offset += kBytesPerDumpLine) {
    QueueLine(DumpLine(bytes + offset, std::min(kBytesPerDumpLine, size - offset)));
  }
  QueueLine(DumpBoundary("End", address, size));
}

void CDebug::LogPrefixed(LineKind kind, const char* format, va_list arguments) {
  if (GetLevel() < MinimumLevelOf(static_cast<int>(kind))) return;
  FormattedText text;
  FormatInto(text, format, arguments);
  Route(PrefixedLine(kind, text.text), true);
}

std::string CDebug::PrefixedLine(LineKind kind, const char* text, const char* errorSuffix) const {
  char prefix[kPrefixCapacity];
  const std::size_t prefixLength = FormatLinePrefix(CurrentPrefixFields(mainThreadId_), prefix, sizeof prefix);
  const char* infix = kind == LineKind::Warning ? " !WARNING! " : kind == LineKind::Error ? " #* ERROR *# " : " ";
  const std::size_t textLength = std::strlen(text);
  const std::size_t suffixLength = std::strlen(errorSuffix);
  std::string line;
  line.reserve(prefixLength + std::strlen(infix) + textLength + suffixLength + 1);
  line.append(prefix, prefixLength).append(infix).append(text, textLength).append(errorSuffix, suffixLength);
  line.push_back('\n');
  CutLine(line);
  return line;
}

void CDebug::Route(std::string line, bool applyFilter, bool cutDebuggerCopy) {
  if ((options_ & LogSettings::kDebuggerOutput) != 0) {
    if (cutDebuggerCopy && line.size() > kMaxDebuggerLine) {
      platform::OutputDebugStringA((line.substr(0, kMaxDebuggerLine) + "\n").c_str());
    } else {
      platform::OutputDebugStringA(line.c_str());
    }
  }
  if (GoesToFile(line, applyFilter)) QueueLine(std::move(line));
}

bool CDebug::GoesToFile(const std::string& line, bool applyFilter) const {
  if ((options_ & LogSettings::kFileOutput) == 0) return false;
  return !applyFilter || filter_.empty() || line.find(filter_) != std::string::npos;
}

void CDebug::QueueLine(std::string line) {
  if (GetLevel() <= 0) return;
  AutoLock guard(queueLock_);
  if (queue_.size() > queueMaxLines_) {
    queue_.pop_front();
    ++droppedLines_;
  }
  queue_.push_back(std::move(line));
}

void CDebug::WriteStartupHeader() {
  if (GetLevel() <= 0 || (options_ & LogSettings::kFileOutput) == 0) return;
  for (std::string& line : StartupHeaderLines()) QueueLine(std::move(line));
}

void CDebug::FlushQueue() {
  const int level = GetLevel();
  if (level <= 0) return;
  // Taking the lines under the file lock keeps batches in queue order, and a flush that finds the queue
  // empty returns only after a batch another thread took is in the file.
  AutoLock batchGuard(file_->FileLock());
  std::deque<std::string> lines;
  std::int32_t dropped = 0;
  {
    AutoLock guard(queueLock_);
    lines.swap(queue_);
    dropped = droppedLines_;
    droppedLines_ = 0;
  }
  if (lines.empty()) return;

  std::string batch;
  std::size_t size = 128;
  for (const std::string& line : lines) size += line.size();
  batch.reserve(size);
  if (dropped > 0) {
    char notice[160];
    std::snprintf(notice, sizeof notice, "\n##### Log queue overflow (max size:%" PRIu64 "). %d log lines skipped #####\n\n",
                  queueMaxLines_, dropped);
    batch += notice;
  }
  for (const std::string& line : lines) batch += line;

  bool opened = false;
  const bool mutexHeld = file_->Open(level, opened);
  if (opened) file_->Append(batch.data(), batch.size());
  file_->Close(mutexHeld, level);
}

bool CDebug::HasFreeDiskSpace() const { return file_->HasFreeDiskSpace(); }

std::size_t CDebug::QueuedLineCount() {
  AutoLock guard(queueLock_);
  return queue_.size();
}

void CDebug::StopWriter() {
  std::lock_guard<std::mutex> guard(writerLock_);
  if (writer_) writer_->RequestStop();
}

void CDebug::Shutdown() {
  StopDebugServer();
  // The writer ends first; then what was queued since its last pass is written, so the last lines of a
  // process (its stop notice above all) reach the file. Only then does logging stop.
  StopWriter();
  FlushQueue();
  level_.store(0);
}

void CDebug::StartDebugServer(const char* portText) {
  std::lock_guard<std::mutex> guard(debugServerLock_);
  if (debugServerOwner_ == nullptr) {
    const DebugServerFactory factory = GetDebugServerFactory();
    if (factory == nullptr) return;
    debugServerOwner_ = factory(*this);
    if (debugServerOwner_ == nullptr) return;
    debugServer_.store(debugServerOwner_.get(), std::memory_order_release);
  }
  debugServerOwner_->Start(portText == nullptr ? "" : portText);
}

void CDebug::StopDebugServer() {
  IDebugServer* server = debugServer_.load(std::memory_order_acquire);
  if (server != nullptr) server->Stop();
}

void CDebug::OnReceive(CNetObject* object) {
  IDebugServer* server = debugServer_.load(std::memory_order_acquire);
  if (server != nullptr) server->OnReceive(object);
}

void CDebug::LogToDebugServer(const char* format, ...) {
  IDebugServer* server = debugServer_.load(std::memory_order_acquire);
  if (server == nullptr || GetLevel() < 2 || !server->HasSlaves()) return;
  FormattedText text;
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, format, arguments);
  va_end(arguments);
  server->Publish(PrefixedLine(LineKind::Info, text.text));
}

void CDebug::DropQueuedLines() {
  AutoLock guard(queueLock_);
  queue_.clear();
}

void CDebug::WriteToOpenFile(const char* format, ...) {
  if (GetLevel() <= 0) return;
  FormattedText text;
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, format, arguments);
  va_end(arguments);
  file_->Append(text.text, std::strlen(text.text));
}

std::string CDebug::GetLogFilePath() const { return logFilePath_; }

void CDebug::Write(const char* text) {
  if (GetLevel() <= 0 || text == nullptr) return;
  QueueLine(text);
}

bool CDebug::SaveCopy(const char* fileName) {
  FlushQueue();
  if (fileName == nullptr || *fileName == '\0') return true;
  return file_->CopyTo(fileName);
}

namespace {

struct ProcessLoggerState {
  std::recursive_mutex lock;
  std::atomic<CDebug*> current{nullptr};
  CDebug* owned = nullptr;
};

// Created on first use and never freed: threads may still log while the process exits.
ProcessLoggerState& ProcessState() {
  static ProcessLoggerState* const state = new ProcessLoggerState;
  return *state;
}

// At exit the owned logger writes what is queued and stops its writer; the object stays, so a thread that
// logs late finds a logger at level 0 that returns at once. The process-wide lock is not held while the
// writer is waited for: a thread that asks for the logger meanwhile must not wait for this one.
void RetireOwnedLogger() {
  ProcessLoggerState& state = ProcessState();
  CDebug* owned = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    owned = state.owned;
  }
  if (owned != nullptr) owned->Shutdown();
}

}  // namespace

CDebug* CreateProcessLogger(const std::string& logDirectory, const std::string& registryRoot) {
  // Code the logger's construction runs (its writer thread's start) may log: on this thread that call
  // finds no logger yet instead of building a second one.
  thread_local bool t_constructing = false;
  ProcessLoggerState& state = ProcessState();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.owned == nullptr && !t_constructing) {
    t_constructing = true;
    try {
      state.owned = new CDebug(logDirectory, registryRoot);
    } catch (...) {
      t_constructing = false;
      throw;
    }
    t_constructing = false;
    // Registered after construction, so the retirement runs before the destructors of the statics the
    // construction brought to life (exit runs its steps in reverse order).
    static const bool retireRegistered = std::atexit(&RetireOwnedLogger) == 0;
    (void)retireRegistered;
  }
  return state.owned;
}

CDebug* GetProcessLogger(const std::string& logDirectory, const std::string& registryRoot) {
  ProcessLoggerState& state = ProcessState();
  if (CDebug* current = state.current.load(std::memory_order_acquire)) return current;
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  if (state.current.load() == nullptr) state.current.store(CreateProcessLogger(logDirectory, registryRoot));
  return state.current.load();
}

void SetProcessLogger(CDebug* logger) {
  ProcessLoggerState& state = ProcessState();
  std::unique_ptr<CDebug> replaced;
  {
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    CDebug* current = state.current.load();
    if (logger != current && current != nullptr && current == state.owned) {
      replaced.reset(state.owned);
      state.owned = nullptr;
    }
    state.current.store(logger);
  }
  // Destruction shuts the replaced logger down: it writes its queue and waits for its writer.
  replaced.reset();
}

void DebugLocation::operator()(const char* format, ...) const {
  if (logger_ == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  logger_->LogError(file_, line_, buildStamp_, format, arguments);
  va_end(arguments);
}

}  // namespace QivLog
