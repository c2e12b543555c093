#pragma once
// The one way the SDK writes a log line: through the client's ILogger, reached via an ILoggingService.
// The message is built only when the logger wants the level. A message whose building throws becomes
// three lines: "Formatting message error", the exception's text and the source text of the message.
// Nothing the logger throws leaves the logging code, so logging is safe in destructors and catch blocks.
#include <dravo/dravo.h>

#include <functional>
#include <iosfwd>

namespace Dravo::detail {

// Levels the SDK writes at.
constexpr int LevelInfo = 0;
constexpr int LevelError = 3;

// The part of `path` after its last '/' or '\'; the whole path when it has neither.
const char* FileNameOf(const char* path);

struct LogSite {
  const char* file;
  unsigned line;
  const char* function;
  const char* expression;
};

void WriteLogLine(ILogger* logger, int level, const LogSite& site,
                  const std::function<void(std::ostream&)>& build) noexcept;

}  // namespace Dravo::detail

// DRAVO_LOG(service, level, function, parts << ...): `service` is an ILoggingService&, `function` the
// qualified name of the code that logs.
#define DRAVO_LOG(service, level, function, message)                                                \
  ::Dravo::detail::WriteLogLine((service).GetLogger(), (level),                                     \
                                ::Dravo::detail::LogSite{__FILE__, __LINE__, (function), #message}, \
                                [&](std::ostream& dravoLogStream) { dravoLogStream << message; })
