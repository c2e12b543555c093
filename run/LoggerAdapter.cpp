/*
 * Turns each SDK log call into one line of the process log, picking the logger's method by the
 * SDK's level. When the process has no logger, the line is dropped.
 */
#include "LoggerAdapter.h"

#include "runtime/Debug.h"

namespace Relio {

namespace {
// Null file, function or message texts become empty, so each %s of the format always gets a
// string.
const char* Text(const char* text) {
  return text != nullptr ? text : "";
}
}  // namespace

void LoggerAdapter::Log(int level, const char* file, unsigned line, const char* function,
                        const char* message) {
  QivLog::CDebug* logger = QivLog::GetProcessLogger();
  if (logger == nullptr) return;
  constexpr const char* kFormat = "DRAVO: %s:%lu {%s} %s";
  // Widened to unsigned long so it matches the %lu of the format in the variadic call.
  const unsigned long number = line;
  switch (level) {
    case 0:
      logger->LogDebug(kFormat, Text(file), number, Text(function), Text(message));
      break;
    case 1:
      logger->LogInfo(kFormat, Text(file), number, Text(function), Text(message));
      break;
    case 2:
      logger->LogWarning(kFormat, Text(file), number, Text(function), Text(message));
      break;
    case 3:
      // Error entries go through LogErrorV, which takes a source tag, this line and the build
      // stamp before the format and its arguments.
      logger->LogErrorV("run/Terminal", __LINE__, QivLog::BuildStamp(), kFormat, Text(file), number,
                        Text(function), Text(message));
      break;
    default:
      break;
  }
}

}  // namespace Relio
