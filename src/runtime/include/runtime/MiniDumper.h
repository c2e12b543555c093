#pragma once
// The runner's crash dumper: one object, built during static initialisation, that makes any fatal signal
// write a text crash report beside the executable ("<Source>.%Y-%m-%d.%H-%M-%S-x64-<version>.dmp", written
// as ".tmp" first), copy the log file next to it ("<report>.dml"), report the crash to the system log and,
// when "ShowCrashMessage" allows it, print the message on standard error. "FullDump" adds the threads'
// stack memory to the report.
#include <string>

class MiniDumper {
 public:
  // Installs the dumper; `showMessage` is the initial show flag. Reads "FullDump" (writing "0" when it is
  // missing or empty) and "DebugExtension" of the root key.
  explicit MiniDumper(bool showMessage);
  virtual ~MiniDumper();
  MiniDumper(const MiniDumper&) = delete;
  MiniDumper& operator=(const MiniDumper&) = delete;

  void SetShowMessage(bool show);
  void SetFullDump(bool full);
  // An empty text leaves the extension; a text naming another folder is refused.
  void SetLogExtension(const std::string& extension);
  // Points the report folder at the executable's folder again.
  void ResetFolder();

  bool ShowMessage() const { return showMessage_; }
  bool FullDump() const { return fullDump_; }
  const std::string& Folder() const { return folder_; }
  const std::string& SourceName() const { return sourceName_; }
  const std::string& LogExtension() const { return logExtension_; }

 private:
  void Apply();

  std::string folder_;
  std::string sourceName_;
  std::string logExtension_ = "LOG";
  bool showMessage_ = false;
  bool fullDump_ = false;
};
