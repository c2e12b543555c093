#pragma once
// The SDK's logger in the runner: every SDK line goes to the process log as "DRAVO: file:line {function}
// text", at the level the SDK gives (0 debug, 1 information, 2 warning, 3 error entry; others dropped).
#include <dravo/dravo.h>

namespace Relio {

class LoggerAdapter : public Dravo::ILogger {
 public:
  LoggerAdapter() = default;
  virtual ~LoggerAdapter() = default;
  // The runner wants every SDK line: 0.
  int GetLevel() override { return 0; }
  void Log(int level, const char* file, unsigned line, const char* function, const char* message) override;
};

}  // namespace Relio
