/*
 * Sets up the platform crash handler for this program: the folder of the executable, the
 * executable's name without its extension, and the log files it should take along. Every setter
 * that changes a value the handler uses calls Apply again when the handler is already installed,
 * so the settings it holds follow the object.
 */
#include "runtime/MiniDumper.h"

#include <platform/crash_handler.h>
#include <platform/environment.h>
#include <platform/process_info.h>

#include <cctype>
#include <cstdlib>

#include "runtime/CrashSettingsKey.h"

namespace {

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An extension that would lead the log copy out of the program's folder is not taken.
bool IsPlainExtension(const std::string& extension) {
  return extension.find('/') == std::string::npos && extension.find('\\') == std::string::npos &&
         extension.find("..") == std::string::npos;
}

}  // namespace

MiniDumper::MiniDumper(bool showMessage) {
  const std::string exeFile = FileNameOf(platform::GetExecutablePath());
  ResetFolder();
  const std::size_t dot = exeFile.rfind('.');
  // Only the text after the last dot is removed; a name without a dot is kept whole.
  sourceName_ = dot == std::string::npos ? exeFile : exeFile.substr(0, dot);
  showMessage_ = showMessage;

  CrashSettingsKey key;
  // FullDump is written only when the setting has no text yet, so a stored value is never
  // overwritten here.
  if (key.QueryString("FullDump").empty()) key.WriteFullDump(fullDump_ ? 1 : 0);
  SetLogExtension(key.QueryString("DebugExtension", "LOG", 260));
  Apply();
}

MiniDumper::~MiniDumper() {
  platform::UninstallCrashHandler();
}

void MiniDumper::SetShowMessage(bool show) {
  showMessage_ = show;
  platform::SetCrashShowMessage(show);
}

void MiniDumper::SetFullDump(bool full) {
  fullDump_ = full;
  platform::SetCrashFullDump(full);
}

void MiniDumper::SetLogExtension(const std::string& extension) {
  // An empty or path-like extension is ignored and the previous one stays.
  if (extension.empty() || !IsPlainExtension(extension)) return;
  logExtension_ = extension;
  if (platform::IsCrashHandlerInstalled()) Apply();
}

void MiniDumper::ResetFolder() {
  folder_ = FolderOf(platform::GetExecutablePath());
  if (platform::IsCrashHandlerInstalled()) Apply();
}

void MiniDumper::Apply() {
  platform::CrashHandlerSettings settings;
  settings.folder = folder_;
  settings.sourceName = sourceName_;
  // Linux executables carry no version resource: the version part of the file name stays empty.
  settings.versionText = "";
  // The log file as named here, then as the logger names it (lower case): file names compare exactly here.
  const std::string logFile = folder_ + "/" + sourceName_ + "." + logExtension_;
  settings.logFiles.push_back(logFile);
  // For "Relio.LOG" both "Relio.LOG" and "relio.log" are listed; when lowering changes nothing the
  // name is listed once.
  const std::string lowered = folder_ + "/" + Lower(sourceName_ + "." + logExtension_);
  if (lowered != logFile) settings.logFiles.push_back(lowered);
  // The syslog socket is set only when the environment variable exists.
  if (const auto socket = platform::EnvironmentValue("VANTOREL_SYSLOG_SOCKET"))
    settings.syslogSocket = *socket;
  settings.showMessage = showMessage_;
  settings.fullDump = fullDump_;
  platform::InstallCrashHandler(settings);
}
