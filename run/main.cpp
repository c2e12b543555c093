// Relio.run: the runner. The process-wide objects are built in this order before main: the application, the
// crash dumper, the message classes of the object stream, then the crash dumper's two settings.
#include <cstdio>
#include <cstring>

#include "App.h"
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(
          "usage: Relio.run [SLAVE_NAME]\n"
          "Binds the host platform's objects to the boards and connects to the platform's core, over shared\n"
          "memory first, then TCP (\"Core IP Address\" in the settings). SLAVE_NAME names this slave; other\n"
          "words starting with '-' or '/' are passed over. On a terminal, standard input takes show, close,\n"
          "clear and exit; SIGTERM or SIGINT stops the runner.\n",
          stdout);
      return 0;
    }
  }
  return theApp.Run(argc, argv);
}
