#include "runtime/Debug.h"

#include "runtime/AutoLock.h"
#include "runtime/DebugServerInterface.h"
#include "runtime/LogFile.h"
#include "runtime/LogFilePath.h"
#include "runtime/LogLinePrefix.h"
#include "runtime/LogLineQueue.h"
#include "runtime/LogSettings.h"
#include "runtime/LogStartupHeader.h"
#include "runtime/LogWriter.h"

#include <platform/debug_output.h>
#include <platform/file_system.h>
#include <platform/process_info.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace QivLog {
namespace {

constexpr std::size_t kMaxLine = LogLineQueue::kMaxLineLength;  // longest line, line feed included
constexpr std::size_t kMaxDebuggerLine = 2047;                  // longest debugger copy before its line feed
constexpr std::size_t kPrefixCapacity = 256;
constexpr std::size_t kSuffixCapacity = 512;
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

// Whether the text `format` gives, `length` characters long, ends in a line feed (formatted again whole).
bool EndsInLineFeed(const char* format, va_list arguments, int length) QIV_PRINTF_FORMAT(1, 0);
bool EndsInLineFeed(const char* format, va_list arguments, int length) {
  std::string whole(static_cast<std::size_t>(length) + 1, '\0');
  return std::vsnprintf(whole.data(), whole.size(), format, arguments) == length &&
         whole[whole.size() - 2] == '\n';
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

int MinimumLevelOf(int kind) {
  return kind == 0 ? 3 : kind == 1 ? 2 : 1;
}

bool IsCodeInExecutable() {
  const std::string executable = platform::GetExecutablePath();
  return !executable.empty() &&
         platform::GetModulePathOf(reinterpret_cast<const void*>(&IsCodeInExecutable)) == executable;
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

// A prefixed line, built on the caller's stack: prefix, infix, the caller's text (at most kMaxLine
// characters), the error suffix and the line feed.
struct CDebug::LineBuffer {
  char text[kPrefixCapacity + 16 + kMaxLine + 1 + kSuffixCapacity + 2];
  std::size_t length = 0;
};

CDebug::CDebug(const std::string& logDirectory, const std::string& registryRoot)
    : logDirectory_(logDirectory),
      registryRoot_(registryRoot),
      mainThreadId_(platform::GetCurrentThreadId()) {
  const std::string executable = platform::GetExecutablePath();
  moduleName_ = ModuleNameOf(executable);
  const LogSettings settings = LogSettings::Load(registryRoot_, moduleName_);
  extension_ = settings.extension;
  options_ = settings.debugOptions;
  filter_ = settings.filter;
  queueMaxLines_ = settings.queueMaxLines;
  flushPeriodMs_ = settings.flushPeriodMs;

  const std::string executableFolder = platform::FolderOfPath(executable);
  logFilePath_ = ChooseLogFilePath(logDirectory_, settings.path.empty() ? executableFolder : settings.path,
                                   executableFolder, moduleName_, extension_);
  const std::string notice = "Process '" + moduleName_ + "': write log to: '" + logFilePath_ +
                             "' and using registry: '" + registryRoot_ + "'";
  platform::OutputDebugStringA(notice.c_str());

  file_ = std::make_unique<LogFile>(
      logFilePath_, moduleName_,
      LogRotationSettings{settings.debugTime, settings.debugSize, settings.debugZipDays});
  if (settings.debugTime == 0) DeleteLogAtStart();
  queue_ = std::make_unique<LogLineQueue>(queueMaxLines_);
  level_.store(settings.level);
  if (settings.level > 0) writer_ = std::make_unique<LogWriter>(*this, flushPeriodMs_);
}

CDebug::~CDebug() {
  Shutdown();
  {
    AutoLock guard(writerLock_);
    writer_.reset();
  }
  DropQueuedLines();
}

void CDebug::DeleteLogAtStart() {
  // Inside another program (the plug-in in the host) the log belongs to that program's running
  // processes: only an executable of its own starts a new file.
  if (IsCodeInExecutable()) file_->DeleteAtStart();
}

void CDebug::SetLevel(int level) {
  level_.store(level);
}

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

void CDebug::LogInfoV(const char* format, va_list arguments) {
  LogPrefixed(LineKind::Info, format, arguments);
}

void CDebug::LogError(const char* file, int line, const char* buildStamp, const char* format,
                      va_list arguments) {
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
  char suffix[kSuffixCapacity];
  std::snprintf(suffix, sizeof suffix, " (file:%s line:%d ver:%s memory:%" PRIu64 " MB)", FileNameOf(file),
                line, buildStamp == nullptr ? "" : buildStamp, platform::GetProcessResidentBytes() >> 20);
  LineBuffer finished;
  BuildPrefixedLine(finished, LineKind::Error, nullptr, nullptr, text, suffix);
  Route(finished.text, finished.length, false, cutDebuggerCopy);
}

void CDebug::LogRaw(const char* format, ...) {
  if (GetLevel() < 2) return;
  FormattedText text;
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int fullLength = std::vsnprintf(text.text, sizeof text.text, format, arguments);
  va_end(arguments);
  std::size_t length = 0;
  if (fullLength >= 0) {
    length = std::strlen(text.text);
    // A text cut to the longest line keeps its own final line feed, so the next line starts on its own.
    if (static_cast<std::size_t>(fullLength) > kMaxLine && EndsInLineFeed(format, again, fullLength))
      text.text[kMaxLine - 1] = '\n';
  } else {
    text.text[0] = '\0';
  }
  va_end(again);
  Route(text.text, length, true);
}

void CDebug::LogText(const char* text) {
  const char* body = text == nullptr ? "" : text;
  if ((options_ & LogSettings::kDebuggerOutput) != 0) platform::OutputDebugStringA(body);
  // The text with a line feed of its own, as an information line: two line feeds end it.
  LineBuffer finished;
  BuildPrefixedLine(finished, LineKind::Info, nullptr, nullptr, body, "\n");
  if (GoesToFile(finished.text, finished.length, true)) QueueLine(finished.text, finished.length);
}

void CDebug::LogBinaryDump(const void* address, int size) {
  if (GetLevel() < 3) return;
  const auto* bytes = static_cast<const unsigned char*>(address);
  const std::string begin = DumpBoundary("Begin", address, size);
  QueueLine(begin.data(), begin.size());
  for (int offset = 0; bytes != nullptr && offset < size; offset += kBytesPerDumpLine) {
    const std::string line = DumpLine(bytes + offset, std::min(kBytesPerDumpLine, size - offset));
    QueueLine(line.data(), line.size());
  }
  const std::string end = DumpBoundary("End", address, size);
  QueueLine(end.data(), end.size());
}

void CDebug::LogPrefixed(LineKind kind, const char* format, va_list arguments) {
  if (GetLevel() < MinimumLevelOf(static_cast<int>(kind))) return;
  LineBuffer finished;
  va_list copy;
  va_copy(copy, arguments);
  BuildPrefixedLine(finished, kind, format, &copy, nullptr, "");
  va_end(copy);
  Route(finished.text, finished.length, true);
}

void CDebug::BuildPrefixedLine(LineBuffer& line, LineKind kind, const char* format, va_list* arguments,
                               const char* text, const char* suffix) const {
  char* const out = line.text;
  std::size_t length = WriteCurrentLinePrefix(mainThreadId_, out, kPrefixCapacity);
  const std::string_view infix = kind == LineKind::Warning ? " !WARNING! "
                                 : kind == LineKind::Error ? " #* ERROR *# "
                                                           : " ";
  std::memcpy(out + length, infix.data(), infix.size());
  length += infix.size();
  if (format != nullptr) {
    // The caller's text on its own, at most kMaxLine characters; a line ends at a formatted NUL.
    if (std::vsnprintf(out + length, kMaxLine + 1, format, *arguments) < 0) out[length] = '\0';
    length += std::strlen(out + length);
  } else {
    // A line longer than kMaxLine is cut below, so a longer text never shows beyond that.
    const std::size_t textLength = strnlen(text, kMaxLine);
    std::memcpy(out + length, text, textLength);
    length += textLength;
  }
  const std::size_t suffixLength = strnlen(suffix, kSuffixCapacity - 1);
  std::memcpy(out + length, suffix, suffixLength);
  length += suffixLength;
  out[length++] = '\n';
  // A line cut to kMaxLine characters keeps its closing line feed, so the next line starts on its own.
  if (length > kMaxLine) {
    length = kMaxLine;
    out[length - 1] = '\n';
  }
  out[length] = '\0';
  line.length = length;
}

void CDebug::Route(const char* line, std::size_t length, bool applyFilter, bool cutDebuggerCopy) {
  if ((options_ & LogSettings::kDebuggerOutput) != 0) {
    if (cutDebuggerCopy && length > kMaxDebuggerLine) {
      char copy[kMaxDebuggerLine + 2];
      std::memcpy(copy, line, kMaxDebuggerLine);
      copy[kMaxDebuggerLine] = '\n';
      copy[kMaxDebuggerLine + 1] = '\0';
      platform::OutputDebugStringA(copy);
    } else {
      platform::OutputDebugStringA(line);
    }
  }
  if (GoesToFile(line, length, applyFilter)) QueueLine(line, length);
}

bool CDebug::GoesToFile(const char* line, std::size_t length, bool applyFilter) const {
  if ((options_ & LogSettings::kFileOutput) == 0) return false;
  return !applyFilter || filter_.empty() ||
         std::string_view(line, length).find(filter_) != std::string_view::npos;
}

void CDebug::QueueLine(const char* text, std::size_t length) {
  if (GetLevel() <= 0) return;
  queue_->Add(text, length);
}

void CDebug::WriteStartupHeader() {
  if (GetLevel() <= 0 || (options_ & LogSettings::kFileOutput) == 0) return;
  for (const std::string& line : StartupHeaderLines()) QueueLine(line.data(), line.size());
}

void CDebug::FlushQueue() {
  const int level = GetLevel();
  if (level <= 0) return;
  // Taking the lines under the file lock keeps batches in queue order, and a flush that finds the queue
  // empty returns only after a batch another thread took is in the file.
  AutoLock batchGuard(file_->FileLock());
  LogLineQueue::Batch batch = queue_->TakeAll();
  if (batch.LineCount() == 0) return;

  // The queued lines are in the file's form already; the notice is brought into it here.
  std::vector<LogFile::FileText> pieces;
  char notice[192];
  char noticeText[2 * sizeof notice];
  if (batch.DroppedLines() > 0) {
    const int length = std::snprintf(notice, sizeof notice,
                                     "\n##### Log queue overflow (max size:%" PRIu64 "). %" PRIu64
                                     " log lines skipped #####\n\n",
                                     queueMaxLines_, batch.DroppedLines());
    const std::size_t noticeLength =
        std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof notice - 1);
    pieces.push_back({noticeText, static_cast<std::size_t>(CopyAsFileText(notice, noticeLength, noticeText) -
                                                           noticeText)});
  }
  batch.ForEachPiece([&pieces](const char* data, std::size_t length) { pieces.push_back({data, length}); });

  bool opened = false;
  const bool mutexHeld = file_->Open(level, opened);
  const bool written = opened && file_->AppendFileText(pieces.data(), pieces.size());
  file_->Close(mutexHeld, level);
  // A batch that did not reach the file (the mutex was not obtained in time, the file could not be opened
  // or written) goes back to the queue for the next pass, still under the file lock, so the order holds.
  // The queue's bound applies, and its overflow notice counts what that bound drops.
  if (!written) queue_->PutBack(std::move(batch));
}

bool CDebug::HasFreeDiskSpace() const {
  return file_->HasFreeDiskSpace();
}

std::size_t CDebug::QueuedLineCount() {
  return static_cast<std::size_t>(queue_->LineCount());
}

void CDebug::StopWriter() {
  AutoLock guard(writerLock_);
  if (writer_) writer_->StopAndWait();
}

void CDebug::Shutdown() {
  StopDebugServer();
  // The writer ends first; then what was queued since its last pass is written, so the last lines of a
  // process (its stop notice above all) reach the file. Only then does logging stop.
  StopWriter();
  FlushQueue();
  // Lines a last batch could not write stay queued until the logger goes: told once, when logging stops.
  const bool wasLogging = level_.exchange(0) > 0;
  const std::uint64_t unwritten = wasLogging ? queue_->LineCount() : 0;
  if (unwritten > 0) {
    char notice[128];
    std::snprintf(notice, sizeof notice,
                  "CDebug %" PRIu64 " log lines could not be written before logging stopped\n", unwritten);
    platform::OutputDebugStringA(notice);
  }
}

void CDebug::StartDebugServer(const char* portText) {
  AutoLock guard(debugServerLock_);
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
  LineBuffer finished;
  va_list arguments;
  va_start(arguments, format);
  BuildPrefixedLine(finished, LineKind::Info, format, &arguments, nullptr, "");
  va_end(arguments);
  server->Publish(std::string(finished.text, finished.length));
}

void CDebug::DropQueuedLines() {
  queue_->Clear();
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

std::string CDebug::GetLogFilePath() const {
  return logFilePath_;
}

void CDebug::Write(const char* text) {
  if (GetLevel() <= 0 || text == nullptr) return;
  QueueLine(text, std::strlen(text));  // cut to the longest line, as every queued text
}

bool CDebug::SaveCopy(const char* fileName) {
  FlushQueue();
  if (fileName == nullptr || *fileName == '\0') return true;
  return file_->CopyTo(fileName);
}

namespace {

// The loggers this code made are never freed while the process runs: a pointer GetProcessLogger handed out
// stays valid for the life of the process. A replaced one is shut down and kept in `retired`.
struct ProcessLoggerState {
  qivmisc::CriticalSection lock;
  std::atomic<CDebug*> current{nullptr};
  CDebug* owned = nullptr;
  std::vector<std::unique_ptr<CDebug>> retired;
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
    AutoLock guard(state.lock);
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
  AutoLock guard(state.lock);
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
  AutoLock guard(state.lock);
  if (state.current.load() == nullptr) state.current.store(CreateProcessLogger(logDirectory, registryRoot));
  return state.current.load();
}

void SetProcessLogger(CDebug* logger) {
  ProcessLoggerState& state = ProcessState();
  CDebug* replaced = nullptr;
  {
    AutoLock guard(state.lock);
    CDebug* current = state.current.load();
    if (logger != current && current != nullptr && current == state.owned) {
      replaced = state.owned;
      state.retired.emplace_back(state.owned);
      state.owned = nullptr;
    }
    state.current.store(logger);
  }
  // The replaced logger writes its queue and stops its writer outside the lock (as at exit); threads that
  // still hold it find it at level 0.
  if (replaced != nullptr) replaced->Shutdown();
}

void DebugLocation::operator()(const char* format, ...) const {
  if (logger_ == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  logger_->LogError(file_, line_, buildStamp_, format, arguments);
  va_end(arguments);
}

}  // namespace QivLog
