// Relio.run: the runner. The process-wide objects are built in this order before main: the application, the
// crash dumper, the message classes of the object stream, then the crash dumper's two settings.
#include <cstdio>
#include <string>

#include "App.h"
#include "CommandLine.h"
#include "messaging/NetClasses.h"
#include "runtime/CrashSettingsKey.h"
#include "runtime/MiniDumper.h"

namespace {

CApp theApp;
MiniDumper theDumper(false);
const bool theClassesRegistered = [] {
  RegisterNetClasses();
  return true;
}();
const bool theCrashSettingsRead = [] {
  CrashSettingsKey key;
  theDumper.SetShowMessage(key.QueryInt("ShowCrashMessage", 1) != 0);
  theDumper.SetFullDump(key.QueryInt("FullDump", 0) != 0);
  return true;
}();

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
  return theApp.Run(argc, argv);
}
