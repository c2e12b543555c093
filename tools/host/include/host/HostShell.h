#pragma once
// The commands through which a person (at the terminal) or a script file drives the stand-in core:
// objects are created, listed and shown, panels are opened, worked, saved, printed and closed, the
// runner is started and stopped, and a script waits for what the runner sends. One command per line;
// words are separated by blanks, and the last argument of a command that takes a text is the rest of
// the line. Blank lines and lines starting with '#' are skipped.
//
//   create <type> <id> <parent id> [name]   delete|disable|enable <type> <id>
//   objects [type]                           state <type> <id>
//   open <type> <id>    panel <type>         type <control> [text]   select <control> <item>
//   click <control>     show <control>       save    print    close
//   wait <type> <id or *> <action> [ms]      runner start|stop|kill  sleep <ms>   echo <text>
//   help    quit
//
// A refused or failed command is told as "error: ..." and Execute answers false. The shell is driven
// from one thread; the output function may be shared with other threads if it serialises its lines.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <platform/child_process.h>

#include "host/HostCore.h"
#include "host/HostPanel.h"

namespace host {

class HostServer;

class HostShell {
 public:
  using Output = std::function<void(const std::string&)>;

  // `server` may be null (no channels: waits fail). `runnerCommand` is the runner's program and
  // arguments ("runner start" refuses when empty).
  HostShell(HostCore& core, HostServer* server, Output output, std::vector<std::string> runnerCommand = {});
  HostShell(const HostShell&) = delete;
  HostShell& operator=(const HostShell&) = delete;
  // Closes the open panels and stops a runner the shell started.
  ~HostShell();

  // Runs one line; false when the command failed or was refused.
  bool Execute(const std::string& line);
  // Runs the next line of an input of commands (the terminal's or a script's); false when the input is to
  // end here: after "quit", or with `stopOnError` after a failing line (told with its number, and Failed()
  // is then true).
  bool RunLine(const std::string& line, bool stopOnError);
  bool Failed() const { return failed_; }
  bool QuitRequested() const { return quit_; }

  // Starts the runner command; false when none is set, it runs already or its program cannot be started
  // (told as "error: the runner could not start: ...").
  bool StartRunner();
  // How long a wait lasts when its command gives no time.
  void SetDefaultWait(std::chrono::milliseconds timeout) { defaultWait_ = timeout; }

 private:
  bool Dispatch(const std::vector<std::string>& words, const std::string& line);
  bool Fail(const std::string& message);
  HostPanel* Current();
  bool PanelCommand(const std::string& command, const std::vector<std::string>& words,
                    const std::string& line);
  bool RunnerCommand(const std::string& what);
  // Tells once that the runner the shell started ended by itself.
  void CheckRunner();
  void ListObjects(const std::string& type);
  bool ShowState(const std::string& type, const std::string& id);

  HostCore& core_;
  HostServer* server_;
  Output output_;
  std::vector<std::string> runnerCommand_;
  platform::ChildProcess runner_;
  bool runnerWatched_ = false;                                // the shell started it and has not told its end
  std::map<std::string, std::shared_ptr<HostPanel>> panels_;  // open panels by type
  std::string current_;                                       // the type of the panel worked on
  std::chrono::milliseconds defaultWait_{std::chrono::seconds(10)};
  bool quit_ = false;
  int lineNumber_ = 0;   // of the input RunLine reads
  bool failed_ = false;  // a line of that input failed and ended it
};

}  // namespace host
