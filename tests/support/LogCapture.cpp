#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <platform/debug_output.h>

#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "wait_until.h"

namespace relio::test {
namespace {

// Before the first test, and so before the process logger reads its settings: every line at every level
// goes to the debugger output, and none to a file.
class LoggerToDebuggerOutput : public ::testing::Environment {
 public:
  void SetUp() override {
    RegistryKey key(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    key.WriteDword("DebugOptions", 0x10);
    key.WriteInt("DebugLevel", 3);
  }
};

[[maybe_unused]] ::testing::Environment* const g_loggerSetup =
    ::testing::AddGlobalTestEnvironment(new LoggerToDebuggerOutput);

}  // namespace

LogCapture::LogCapture() {
  QivLog::GetProcessLogger()->SetLevel(3);
  platform::SetDebugOutputCapture([this](const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() {
  platform::SetDebugOutputCapture(nullptr);
}

int LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

bool LogCapture::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Count(text) != 0; }, timeout);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

}  // namespace relio::test
