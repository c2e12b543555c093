#pragma once
// The runner's command line as a person gives it: --help (-h) and --version answer on standard output, any
// other word starting with '-' is refused, and the rest is left to the start-up, which takes the first word
// that is not a flag as the slave name.
#include <string>

namespace Relio {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };

  // The first other word starting with '-' is refused wherever it stands; else the first of --help, -h or
  // --version decides.
  static CommandLine Parse(int argc, const char* const* argv);

  Action action = Action::Run;
  std::string badOption;  // the word refused
};

// The program's name as it was started (argv[0] without its folder), for its messages.
std::string ProgramName(const char* argv0);
// What --help prints.
std::string UsageText(const std::string& program);
// What --version prints.
std::string VersionText(const std::string& program);

}  // namespace Relio
