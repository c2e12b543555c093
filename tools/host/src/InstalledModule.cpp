#include "host/InstalledModule.h"

#include <platform/file_system.h>
#include <platform/process_info.h>

namespace host {

std::string InstalledModulePath() {
  static const int anchor = 0;
  // This code is linked into the program, so the file holding it is the program itself.
  const std::string program = platform::GetModulePathOf(&anchor);
  return platform::FolderOfPath(program) + "/" RELIO_HOST_MODULE_FROM_BIN;
}

std::string ChooseModule(const std::string& given, std::string& error) {
  if (!given.empty()) return given;
  const std::string installed = InstalledModulePath();
  if (platform::KindOfEntry(installed, true) == platform::EntryKind::kMissing) {
    error = "no module given, and none is installed at " + installed;
    return {};
  }
  return installed;
}

}  // namespace host
