/*
 * Implements the helpers the logging tests share: the test module's name, the registry keys the
 * logger reads, reading and writing those settings, and small file checks. The module key nests
 * under the shared key, and the shared key nests under the logger's default root. A test that
 * writes either key therefore steers a logger built with that root. Gzip archives are checked by
 * running the system gzip tool into a temporary file and reading that file back.
 */
#include "log_test_support.h"

#include <platform/debug_output.h>
#include <platform/process_info.h>

#include "runtime/Debug.h"
#include "runtime/LogFilePath.h"
#include "runtime/RegistryKey.h"
#include "test_env.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace relio::test {

// Uses the same ModuleNameOf the format tests check, so the key names and the log file name match
// what the logger picks for this executable.
std::string TestModuleName() {
  return QivLog::ModuleNameOf(platform::GetExecutablePath());
}
std::string SharedLogKey() {
  return std::string(QivLog::kDefaultRegistryRoot) + "\\Debug";
}
std::string ModuleLogKey() {
  return SharedLogKey() + "\\" + TestModuleName();
}

void WriteSetting(const std::string& key, const std::string& name, const std::string& value) {
  RegistryKey registry(key, true);
  registry.WriteString(name, value);
}

void WriteDwordSetting(const std::string& key, const std::string& name, std::uint32_t value) {
  RegistryKey registry(key, true);
  registry.WriteDword(name, value);
}

std::string ReadSetting(const std::string& key, const std::string& name) {
  RegistryKey registry(key, false, platform::KEY_READ);
  return registry.QueryString(name);
}

bool FileExists(const std::string& path) {
  // lstat looks up the link itself, so a dangling symbolic link still counts as existing.
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0;
}

std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits at each "\r\n". A final piece without a terminator is kept, but an empty tail is not:
  // "a\r\n" gives one line and "" gives none.
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool GunzipWithSystemTool(const std::string& archive, std::string& content) {
  const std::string output = TempPath("gunzipped");
  // Output goes to a temporary file rather than a pipe, so ReadFile can fetch it once the tool has
  // exited.
  const std::string command = "gzip -dc '" + archive + "' > '" + output + "'";
  const int status = std::system(command.c_str());
  // system returns -1 when no shell could be run. Otherwise the status must show a normal exit
  // with code 0; on failure `content` is left as it was.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  content = ReadFile(output);
  return true;
}

}  // namespace relio::test
