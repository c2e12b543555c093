#include "DebugTrace.h"

#include <platform/debug_output.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vorn {
namespace {

constexpr char kPrefix[] = "#ModuleName.mdl: ";

}  // namespace

void DebugTrace(const char* format, ...) {
  // The line is the prefix, the caller's text and a line end, cut as one text at kDebugTraceMaxLength.
  char line[kDebugTraceMaxLength + 1];
  std::size_t length = std::strlen(kPrefix);
  std::memcpy(line, kPrefix, length + 1);

  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line + length, sizeof(line) - length, format, arguments);
  va_end(arguments);

  length = std::strlen(line);
  if (length < kDebugTraceMaxLength) {
    line[length] = '\n';
    line[length + 1] = '\0';
  }
  platform::OutputDebugStringA(line);
}

}  // namespace vorn
