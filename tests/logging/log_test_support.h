#pragma once
// Helpers shared by the logging tests: debugger-output capture, the logger's registry settings, files.
#include <string>
#include <vector>

#include "debug_output_capture.h"
#include "file_text.h"
#include "wait_until.h"

namespace relio::test {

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
