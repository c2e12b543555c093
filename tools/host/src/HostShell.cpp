/*
 * Runs the host's command language one line at a time and reports every result through the output
 * callback. RunLine counts the line and calls Execute, which first reports a runner that ended by
 * itself, then splits the line into words, skips blank and '#' lines, and hands the words to
 * Dispatch; any exception becomes an ordinary failure. Dispatch handles object-tree, wait and
 * runner commands through HostCore, HostServer and the runner process, and passes the rest to
 * PanelCommand. Open panels are kept by type in panels_, and current_ names the one that control
 * commands act on.
 */
#include "host/HostShell.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/DisplayText.h"
#include "host/HostServer.h"

namespace host {
namespace {

// How long the shell lets queued reacts go out before it stops the runner it started.
constexpr std::chrono::seconds kSendBeforeStop{5};

// Splits on any whitespace by stream extraction, so runs of blanks yield no empty words: "  click
// 7 " gives {"click", "7"}.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// The text after the first `count` words, its leading blanks removed; "" when there is none.
std::string RestAfter(const std::string& line, std::size_t count) {
  // Alternates between skipping blanks and skipping a word, once per counted word. RestAfter("type
  // 3  a  b", 2) skips "type" and "3", then the two blanks, and returns "a  b" with its inner
  // spacing kept. Only space and tab count as blanks here.
  std::size_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    position = line.find_first_not_of(" \t", position);
    if (position == std::string::npos) return std::string();
    position = line.find_first_of(" \t", position);
    if (position == std::string::npos) return std::string();
  }
  position = line.find_first_not_of(" \t", position);
  return position == std::string::npos ? std::string() : line.substr(position);
}

// A control id or a time: digits only, at most nine of them.
bool ParseNumber(const std::string& text, int& value) {
  // Nine digits at most keep the value below the largest 32-bit int, so atoi cannot overflow;
  // signs are refused and leading zeros are allowed ("007" gives 7).
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::atoi(text.c_str());
  return true;
}

// How a child ended, from its wait status.
std::string EndText(int status) {
  // A negative status (Stop can return -1, see the destructor) has no wait status to decode.
  if (status < 0) return "unknown";
  // A child that exited with 127 is reported as one the program could not be run in, before the
  // general exit-code case can claim it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "exit code 127 (the program could not be run)";
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The panel as text, and a last line listing its hidden controls (a user cannot work them until shown).
std::string Rendered(const HostPanel& panel) {
  const std::string hidden = panel.model().RenderHidden();
  return panel.Render() + (hidden.empty() ? "" : "  hidden: " + hidden + "\n");
}

// Why `program` cannot be started as the runner, "" when it looks startable. The runner is executed by its
// path as given (a bare name from the current folder, not searched in PATH), so that path must name an
// executable file.
std::string WhyNotStartable(const std::string& program) {
  namespace fs = std::filesystem;
  // The error_code overload reports a missing or unreadable path as a status instead of throwing.
  std::error_code error;
  const fs::file_status status = fs::status(program, error);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "it is a folder";
  // Any one of the three execute bits is enough; whether this process's user may execute the file
  // is not checked.
  constexpr fs::perms kExecutable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if (!fs::is_regular_file(status) || (status.permissions() & kExecutable) == fs::perms::none)
    return "not an executable file";
  return {};
}

constexpr const char* kHelp =
    "commands: create <type> <id> <parent id> [name] | delete|disable|enable <type> <id> | objects [type] |\n"
    "  state <type> <id> | open <type> <id> | panel <type> | type <control> [text] | select <control> <item> "
    "|\n"
    "  click <control> | show <control> | save | print | close | wait <type> <id or *> <action> [ms] |\n"
    "  runner start|stop|kill | sleep <ms> | echo <text> | help | quit";

}  // namespace

// server may be null: "wait" then fails, and the destructor and "runner stop" skip their waits on
// it. runnerCommand_[0] is the program path that StartRunner checks and runs.
HostShell::HostShell(HostCore& core, HostServer* server, Output output,
                     std::vector<std::string> runnerCommand)
    : core_(core), server_(server), output_(std::move(output)), runnerCommand_(std::move(runnerCommand)) {}

// The steps run in this order: panels close first so their last messages are queued, queued sends
// then get up to five seconds, and only then is the runner stopped.
HostShell::~HostShell() {
  for (auto& [type, panel] : panels_) panel->Close();
  // What the user did last reaches a runner that still takes it before that runner is stopped.
  if (server_ != nullptr && runner_.IsRunning()) server_->WaitUntilSent(kSendBeforeStop);
  // A runner this host started tells its end with its unregistration: let it be handled before the host
  // stops taking messages, so it is neither lost nor told after "host stopped".
  if (runner_.Stop(std::chrono::seconds(10)) != -1 && server_ != nullptr) {
    // Reached only when Stop returned a status other than -1.
    server_->WaitUntilNoRunner(std::chrono::seconds(5));
  }
}

// lineNumber_ counts every line, blank and comment lines too, so the number in the error message
// matches the script line.
bool HostShell::RunLine(const std::string& line, bool stopOnError) {
  ++lineNumber_;
  // Without stopOnError a failed line has already printed its error through Fail and the run goes
  // on; with it, failed_ is set and stays set for the rest of the run.
  if (!Execute(line) && stopOnError) {
    output_("error: line " + std::to_string(lineNumber_) + " failed: " + line);
    failed_ = true;
  }
  // False once "quit" was seen or a line failed under stopOnError, telling the caller to stop
  // feeding lines.
  return !quit_ && !failed_;
}

bool HostShell::Execute(const std::string& line) {
  // Checked before each command, so a runner's death is reported before the output of whatever
  // command comes next.
  CheckRunner();
  const std::vector<std::string> words = Words(line);
  // Words never yields an empty word, so words[0][0] exists; "# note" and "#note" both count as
  // comments.
  if (words.empty() || words[0][0] == '#') return true;
  try {
    // Exceptions thrown below, for example by core_.OpenPanel, become an "error:" line and a
    // failed command instead of ending the shell.
    return Dispatch(words, line);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}

bool HostShell::Fail(const std::string& message) {
  output_("error: " + message);
  return false;
}

// Commands are matched exactly and case-sensitively; "exit" is a second name for "quit".
bool HostShell::Dispatch(const std::vector<std::string>& words, const std::string& line) {
  const std::string& command = words[0];
  const std::size_t count = words.size();
  if (command == "help") {
    output_(kHelp);
    return true;
  }
  if (command == "quit" || command == "exit") {
    quit_ = true;
    return true;
  }
  if (command == "echo") {
    // The rest of the raw line is printed, so spacing inside the text survives ("echo a   b"
    // prints "a   b").
    output_(RestAfter(line, 1));
    return true;
  }
  if (command == "sleep") {
    int ms = 0;
    if (count != 2 || !ParseNumber(words[1], ms)) return Fail("usage: sleep <ms>");
    // Blocks the shell thread itself for the whole time.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  if (command == "create") {
    if (count < 4) return Fail("usage: create <type> <id> <parent id> [name]");
    HostObject object;
    object.type = words[1];
    object.id = words[2];
    object.parentId = words[3];
    // Without a name the default is the type and id: "create sensor 4 1" names the object "sensor
    // 4". A given name may hold spaces, since it is the raw rest of the line.
    object.name = count > 4 ? RestAfter(line, 4) : words[1] + " " + words[2];
    if (!core_.CreateObject(object))
      return Fail("cannot create " + words[1] + " " + words[2] + " (unknown type, existing id or no parent)");
    output_("created " + words[1] + " " + words[2]);
    return true;
  }
  if (command == "delete" || command == "disable" || command == "enable") {
    if (count != 3) return Fail("usage: " + command + " <type> <id>");
    const bool done = command == "delete" ? core_.DeleteObject(words[1], words[2])
                                          : core_.SetObjectDisabled(words[1], words[2], command == "disable");
    if (!done) return Fail("no object " + words[1] + " " + words[2]);
    // The past tense is built by appending "d": "deleted", "disabled", "enabled".
    output_(command + "d " + words[1] + " " + words[2]);
    return true;
  }
  if (command == "objects") {
    if (count > 2) return Fail("usage: objects [type]");
    // An empty type lists objects of every type.
    ListObjects(count == 2 ? words[1] : std::string());
    return true;
  }
  if (command == "state") {
    if (count != 3) return Fail("usage: state <type> <id>");
    return ShowState(words[1], words[2]);
  }
  if (command == "wait") {
    // The default wait applies unless a fifth word gives milliseconds; a fifth word that is not a
    // number fails the whole command.
    int ms = static_cast<int>(defaultWait_.count());
    if (count < 4 || count > 5 || (count == 5 && !ParseNumber(words[4], ms)))
      return Fail("usage: wait <type> <id or *> <action> [ms]");
    if (!server_) return Fail("no channels are served");
    if (!server_->WaitFor({words[1], words[2], words[3]}, std::chrono::milliseconds(ms)))
      return Fail("timed out waiting for " + words[1] + " " + words[2] + " " + words[3]);
    output_("seen " + words[1] + " " + words[2] + " " + words[3]);
    return true;
  }
  if (command == "runner") {
    if (count != 2) return Fail("usage: runner start|stop|kill");
    return RunnerCommand(words[1]);
  }
  // Anything not handled above goes to PanelCommand, which also rejects unknown commands.
  return PanelCommand(command, words, line);
}

// Null when no panel is current or current_ names a type no longer in panels_.
HostPanel* HostShell::Current() {
  const auto found = panels_.find(current_);
  return found == panels_.end() ? nullptr : found->second.get();
}

bool HostShell::PanelCommand(const std::string& command, const std::vector<std::string>& words,
                             const std::string& line) {
  const std::size_t count = words.size();
  if (command == "open") {
    if (count != 3) return Fail("usage: open <type> <id>");
    // A panel is kept under its type alone, so opening another object of a type already open
    // replaces the earlier entry; the new panel becomes current.
    auto panel = core_.OpenPanel(words[1], words[2]);
    panels_[words[1]] = panel;
    current_ = words[1];
    output_(Rendered(*panel));
    return true;
  }
  if (command == "panel") {
    if (count != 2) return Fail("usage: panel <type>");
    // Only switches which open panel later commands act on.
    if (!panels_.count(words[1])) return Fail("no panel of " + words[1] + " is open");
    current_ = words[1];
    return true;
  }
  const bool known = command == "type" || command == "select" || command == "click" || command == "show" ||
                     command == "save" || command == "print" || command == "close";
  // The unknown-command check comes before the open-panel check, so a mistyped command reports as
  // unknown even when no panel is open.
  if (!known) return Fail("unknown command " + command + " (help lists them)");
  HostPanel* panel = Current();
  if (!panel) return Fail("no panel is open");

  if (command == "save" || command == "print" || command == "close") {
    if (count != 1) return Fail("usage: " + command);
    if (command == "print") {
      output_(Rendered(*panel));
    } else if (command == "save") {
      if (!panel->Save()) return Fail("the panel could not be saved");
      output_("saved " + panel->type() + " " + panel->id());
    } else {
      panel->Close();
      output_("closed " + panel->type() + " " + panel->id());
      // After closing, the first remaining entry of panels_ becomes current, or none when the last
      // panel closed.
      panels_.erase(current_);
      current_ = panels_.empty() ? std::string() : panels_.begin()->first;
    }
    return true;
  }
  int control = 0;
  if (count < 2 || !ParseNumber(words[1], control)) return Fail("usage: " + command + " <control> ...");
  using Action = host::PanelModel::UserAction;
  bool accepted = false;
  Action action = Action::Click;
  std::string text;
  if (command == "type") {
    action = Action::Type;
    // The text is the raw rest after the control id, so "type 5" with nothing after it types an
    // empty text.
    text = RestAfter(line, 2);
    accepted = panel->Type(control, text);
  } else if (command == "select") {
    // select needs an item word, yet the item matched is the raw rest of the line, so an item text
    // with spaces can be selected.
    if (count < 3) return Fail("usage: select <control> <item>");
    action = Action::Select;
    text = RestAfter(line, 2);
    accepted = panel->Select(control, text);
  } else if (command == "click") {
    if (count != 2) return Fail("usage: click <control>");
    accepted = panel->Click(control);
  } else {
    // show is always accepted and needs no refusal reason.
    panel->ShowControl(control);
    accepted = true;
  }
  if (!accepted) {
    // The model is asked why the same action, control and text were refused, so the reason matches
    // the attempt; click keeps the default Action::Click.
    const std::string why =
        panel->IsOpen() ? panel->model().Refusal(action, control, text) : "the panel is closed";
    return Fail(command + " " + words[1] + " refused" + (why.empty() ? "" : ": " + why));
  }
  const char* done = command == "type"     ? "typed "
                     : command == "select" ? "selected "
                     : command == "click"  ? "clicked "
                                           : "shown ";
  output_(done + words[1]);
  return true;
}

bool HostShell::RunnerCommand(const std::string& what) {
  if (what == "start") {
    if (runnerCommand_.empty()) return Fail("no runner program was given");
    return StartRunner();
  }
  if (what == "stop" || what == "kill") {
    if (!runner_.IsRunning()) return Fail("the host started no runner that still runs");
    // A stop gives queued sends up to five seconds first, as the destructor does; a kill does not
    // wait.
    if (what == "stop" && server_ != nullptr) server_->WaitUntilSent(kSendBeforeStop);
    const int status = what == "stop" ? runner_.Stop(std::chrono::seconds(10)) : runner_.Kill();
    // The end is reported here, so CheckRunner must not report it again as "ended by itself".
    runnerWatched_ = false;
    output_("runner ended: " + EndText(status));
    return true;
  }
  return Fail("usage: runner start|stop|kill");
}

bool HostShell::StartRunner() {
  if (runnerCommand_.empty()) return false;
  // The file check gives a precise reason ("no such file", "it is a folder") before Start is
  // tried.
  if (const std::string why = WhyNotStartable(runnerCommand_[0]); !why.empty()) {
    output_("error: the runner could not start: " + runnerCommand_[0] + ": " + why);
    return false;
  }
  if (!runner_.Start(runnerCommand_)) {
    // These errors are printed here rather than through Fail, but the false return still fails the
    // line under stopOnError.
    output_("error: the runner could not start: " + runnerCommand_[0] +
            (runner_.IsRunning() ? " runs already" : ""));
    return false;
  }
  // From now on CheckRunner reports an end the shell did not ask for.
  runnerWatched_ = true;
  output_("runner started: pid " + std::to_string(runner_.Pid()));
  return true;
}

// A runner that cannot be executed (status 127) or ends at once (a second instance) shows here.
void HostShell::CheckRunner() {
  // Reports each unrequested end once: clearing runnerWatched_ stops the same end being reported
  // on later lines.
  if (!runnerWatched_ || runner_.IsRunning()) return;
  runnerWatched_ = false;
  output_("runner ended by itself: " + EndText(runner_.LastStatus()));
}

// What the tree holds may come from a runner (names and values it reported): it prints escaped.
void HostShell::ListObjects(const std::string& type) {
  // All() lists parents before their children, so the listing reads top-down.
  for (const HostObject& object : core_.tree().All()) {
    if (!type.empty() && object.type != type) continue;
    std::string line = DisplayText(object.type) + " " + DisplayText(object.id);
    if (!object.parentType.empty())
      line += " under " + DisplayText(object.parentType) + " " + DisplayText(object.parentId);
    // The name is always quoted, even when empty.
    line += " \"" + DisplayText(object.name) + "\"";
    if (object.disabled) line += " disabled";
    if (!object.state.empty()) line += " " + DisplayText(object.state);
    if (!object.value.empty()) line += " value " + DisplayText(object.value);
    output_(line);
  }
}

bool HostShell::ShowState(const std::string& type, const std::string& id) {
  // Find returns a copy, so the printing below does not hold the tree's lock.
  const auto object = core_.tree().Find(type, id);
  if (!object) return Fail("no object " + type + " " + id);
  // A channel's state is ON or OFF; a sensor has none, its last reading stands for it.
  std::string state = DisplayText(object->state);
  if (state.empty() && !object->value.empty()) state = "value " + DisplayText(object->value);
  output_("state " + type + " " + id + ": " + (state.empty() ? "-" : state));
  if (!object->lastEvent.empty()) {
    output_("  last event " + DisplayText(object->lastEvent) +
            (object->value.empty() ? "" : ", value " + DisplayText(object->value)));
  }
  std::string line = "  name \"" + DisplayText(object->name) + "\", parent " +
                     DisplayText(object->parentType) + " " + DisplayText(object->parentId) +
                     (object->disabled ? ", disabled" : ", enabled");
  output_(line);
  // Parameters are printed in the order the object's params map yields them.
  for (const auto& [name, value] : object->params)
    output_("  " + DisplayText(name) + " = " + DisplayText(value));
  return true;
}

}  // namespace host
