/*
 * Writes log lines through a client logger. The message is formatted only after the logger's level
 * check passes. Exceptions thrown while formatting become three fixed-form lines, and anything the
 * logger itself throws is swallowed.
 */
#include "Log.h"

#include <exception>
#include <sstream>
#include <string>

namespace Dravo::detail {

// Keeps the position after the last separator seen: "src/a\b.cpp" gives "b.cpp".
const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      name = p + 1;
    }
  }
  return name;
}

namespace {

void Emit(ILogger* logger, int level, const LogSite& site, const char* text) {
  logger->Log(level, FileNameOf(site.file), site.line, site.function, text);
}

}  // namespace

void WriteLogLine(ILogger* logger, int level, const LogSite& site,
                  const std::function<void(std::ostream&)>& build) noexcept {
  if (logger == nullptr) {
    return;
  }
  try {
    // Levels rise with severity: a logger set to 3 drops info lines at 0 before the build function
    // runs.
    if (logger->GetLevel() > level) {
      return;
    }
    std::string message;
    try {
      std::ostringstream stream;
      build(stream);
      message = stream.str();
    } catch (const std::exception& error) {
      // All three lines use the original level and site: the fixed text, the exception's text,
      // then the message's source expression.
      Emit(logger, level, site, "Formatting message error");
      Emit(logger, level, site, error.what());
      Emit(logger, level, site, site.expression);
      return;
    }
    Emit(logger, level, site, message.c_str());
  } catch (...) {
    // A logger that throws must not take the SDK's threads down with it.
  }
}

}  // namespace Dravo::detail
