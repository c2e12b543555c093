// Relio.run: the runner. The application object is built before main. A run builds the crash dumper, then
// reads its two settings, and only then starts the application; a request for the usage or the version and
// a usage error are answered before that, so they read and write no settings.
#include <cstdio>
#include <optional>
#include <string>

#include "App.h"
#include "CommandLine.h"
#include "messaging/NetClasses.h"
#include "runtime/CrashSettingsKey.h"
#include "runtime/MiniDumper.h"

namespace {

CApp theApp;
// Built by main for a run (its constructor writes a missing "FullDump"); destroyed after main returns,
// before the application, so that a crash at exit is still reported.
std::optional<MiniDumper> theDumper;
const bool theClassesRegistered = [] {
  RegisterNetClasses();
  return true;
}();

void StartCrashDumper() {
  theDumper.emplace(false);
  CrashSettingsKey key;
  theDumper->SetShowMessage(key.QueryInt("ShowCrashMessage", 1) != 0);
  theDumper->SetFullDump(key.QueryInt("FullDump", 0) != 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = Relio::ProgramName(argv[0]);
  const Relio::CommandLine line = Relio::CommandLine::Parse(argc, argv);
  switch (line.action) {
    case Relio::CommandLine::Action::Help:
      std::fputs(Relio::UsageText(program).c_str(), stdout);
      return 0;
    case Relio::CommandLine::Action::Version:
      std::fputs(Relio::VersionText(program).c_str(), stdout);
      return 0;
    case Relio::CommandLine::Action::Refuse:
      std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help' for more information.\n",
                   program.c_str(), line.badOption.c_str(), program.c_str());
      return 2;
    case Relio::CommandLine::Action::Run:
      break;
  }
  StartCrashDumper();
  return theApp.Run(argc, argv);
}
