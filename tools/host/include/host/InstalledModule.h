#pragma once
// Which module file the host's programs (relio-host, relio-host-demo) load: the one named on the command
// line, else the one installed with the program, RELIO_HOST_MODULE_FROM_BIN (the library folder's
// "relio/Relio.mdl") relative to the program's own folder. One rule, so that every program of the host finds
// the same module.
#include <string>

namespace host {

// Where the module installed with the running program would be.
std::string InstalledModulePath();

// `given` when it is not empty, else InstalledModulePath() when a file is there; "" when neither, with
// `error` set to "no module given, and none is installed at <path>" (a usage error of the program).
std::string ChooseModule(const std::string& given, std::string& error);

}  // namespace host
