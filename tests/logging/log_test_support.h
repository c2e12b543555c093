#pragma once
// Helpers shared by the logging tests: debugger-output capture, the logger's registry settings, files.
#include <mutex>
#include <string>
#include <vector>

#include "file_text.h"
#include "wait_until.h"

namespace relio::test {

// Collects every debugger-output text while it lives.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  std::vector<std::string> Texts() const;
  bool Contains(const std::string& part) const;
  int Count(const std::string& part) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
};

// The module name of this test executable and the logger's registry keys.
std::string TestModuleName();
std::string SharedLogKey();  // "<root>\Debug"
std::string ModuleLogKey();  // "<root>\Debug\<module>"

void WriteSetting(const std::string& key, const std::string& name, const std::string& value);
void WriteDwordSetting(const std::string& key, const std::string& name, std::uint32_t value);
std::string ReadSetting(const std::string& key, const std::string& name);

bool FileExists(const std::string& path);
// The lines of `text` split at "\r\n".
std::vector<std::string> SplitCrLfLines(const std::string& text);

// Decompresses a gzip file with the system's gzip tool; false when the tool fails.
bool GunzipWithSystemTool(const std::string& archive, std::string& content);

}  // namespace relio::test
