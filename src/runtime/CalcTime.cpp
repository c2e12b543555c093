/*
 * Times a scope: the constructor reads the tick clock, and the destructor logs a warning with the
 * text only when more than kThresholdMs have passed and a process logger exists.
 */
#include "runtime/CalcTime.h"

#include <utility>

#include "runtime/Debug.h"
#include "runtime/TickClock.h"

CalcTime::CalcTime(std::string text) : text_(std::move(text)), startMs_(QivTime::TickMilliseconds()) {}

CalcTime::~CalcTime() {
  const std::uint64_t elapsed = Elapsed();
  if (elapsed <= kThresholdMs) return;
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
    logger->LogWarning("------> CALCTIME(%s) %lu ms - %s", kLabel, static_cast<unsigned long>(elapsed),
                       text_.c_str());
  }
}

std::uint64_t CalcTime::Elapsed() const {
  const std::uint64_t now = QivTime::TickMilliseconds();
  // A tick reading below the start gives 0 instead of a huge unsigned difference.
  return now >= startMs_ ? now - startMs_ : 0;
}
