#pragma once
// Where the process log lives: "<folder>/<module name>.<extension>", in the configured folder when it can
// be written, else in the user's state folder.
#include <string>

namespace QivLog {

// The module name of an executable: its file name in lower case, cut before the last dot
// ("/opt/x/Relio.run" gives "relio"; a name without a dot is taken whole: "/usr/bin/relio-host" gives
// "relio-host").
std::string ModuleNameOf(const std::string& executablePath);

// The user's folder for logs that cannot go where configured: $XDG_STATE_HOME (default ~/.local/state)
// followed by "/BrellicSoft/Vantorel".
std::string FallbackLogFolder();

// Chooses the log file path. A non-empty `logDirectory` is taken as it is. Otherwise `folderSetting`
// (one trailing separator removed) is created when missing (else the executable's folder is used) and
// tested by creating and deleting a file in it; a folder that cannot be written gives way to
// FallbackLogFolder(). Empty when no folder could be used.
std::string ChooseLogFilePath(const std::string& logDirectory, const std::string& folderSetting,
                              const std::string& executableFolder, const std::string& moduleName,
                              const std::string& extension);

}  // namespace QivLog
