// Relio.run: the runner. The process-wide objects are built in this order before main: the application, the
// crash dumper, the message classes of the object stream, then the crash dumper's two settings.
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
  return theApp.Run(argc, argv);
}
