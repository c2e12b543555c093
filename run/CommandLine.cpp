/*
 * Turns the runner's arguments into one action and builds the texts it prints for help and
 * version. Parse looks at every word after the program's own path. ProgramName gives the name that
 * UsageText and VersionText put into their texts. Words that are neither flags nor options are
 * left for the start-up.
 */
#include "CommandLine.h"

#include <cstring>

namespace Relio {

namespace {
constexpr const char* kVersion = "1.0.0";
}

CommandLine CommandLine::Parse(int argc, const char* const* argv) {
  CommandLine line;
  Action asked = Action::Run;  // the first of --help, -h and --version
  // Starts at 1, so argv[0], the program's own path, is never taken for an option.
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      // Only the first request counts: "--version -h" gives Version, while "-h --version" gives
      // Help.
      if (asked == Action::Run) asked = Action::Help;
    } else if (std::strcmp(word, "--version") == 0) {
      if (asked == Action::Run) asked = Action::Version;
    } else if (word[0] == '-') {
      // Refused wherever it stands, before or after a request for help.
      line.action = Action::Refuse;
      // Both "-x --help" and "--help -x" give Refuse with "-x" kept as it was typed. An empty word
      // has no '-' at its start and is passed over, as a slave name is.
      line.badOption = word;
      return line;
    }
  }
  // With no flag in the words, `asked` is still Run, so no words or only a slave name both run.
  line.action = asked;
  return line;
}

std::string ProgramName(const char* argv0) {
  // A null or empty argv[0] gets this fixed name, so the messages always name something.
  if (argv0 == nullptr || *argv0 == '\0') return "Relio.run";
  const char* slash = std::strrchr(argv0, '/');
  // strrchr finds the last '/', so "/usr/local/bin/relio" gives "relio" and a name without a
  // folder is kept whole.
  return slash != nullptr ? slash + 1 : argv0;
}

std::string UsageText(const std::string& program) {
  // The name appears on both usage forms.
  return "usage: " + program + " [SLAVE_NAME]\n" + "       " + program +
         " --help | --version\n"
         "\n"
         "Connects to the host platform's core as its slave (shared memory first, then TCP), binds the\n"
         "platform's board objects to the I/O boards and runs the core's commands on them.\n"
         "\n"
         "SLAVE_NAME  the name this slave registers with: the core sees it as \"<computer "
         "name>.SLAVE_NAME\"\n"
         "            (the computer name alone without one; \"[slave_id:ID]\" registers as ID). Words "
         "starting\n"
         "            with '/' are passed over.\n"
         "\n"
         "Settings are read from the registry files (/etc/vantorel/hklm.reg, then\n"
         "${XDG_CONFIG_HOME:-~/.config}/vantorel/hkcu.reg; both in $VANTOREL_REGISTRY_DIR when set):\n"
         "  SOFTWARE\\Qiv\\Vantorel          \"Core IP Address\" (default 127.0.0.1), \"ShowCrashMessage\",\n"
         "                                 \"FullDump\"\n"
         "  SOFTWARE\\Qiv\\Vantorel\\Debug    \"DebugLevel\" (0 or missing: no log), \"Path\" and the log's\n"
         "                                 other settings\n"
         "\n"
         "The log is relio.log in the folder \"Path\" names, else the program's folder, else\n"
         "${XDG_STATE_HOME:-~/.local/state}/BrellicSoft/Vantorel. Start-up failures go to standard error.\n"
         "\n"
         "The console (every message received and sent) is shown on standard output after SIGUSR1 or the\n"
         "line \"show\" on a terminal, when \"DebugLevel\" is above 0. Terminal lines: show, close (hides "
         "it),\n"
         "and while it is shown: clear, load FILE (a file's text in its place), save FILE (its text to a "
         "file)\n"
         "and exit. SIGTERM, SIGINT, SIGHUP or SIGQUIT stops the runner. With no core found at start it "
         "asks\n"
         "\"Core not found. Continue? [y/n]\" on a terminal, and goes on trying without one.\n";
}

std::string VersionText(const std::string& program) {
  // For the program "relio" this gives "relio 1.0.0\n".
  return program + " " + kVersion + "\n";
}

}  // namespace Relio
