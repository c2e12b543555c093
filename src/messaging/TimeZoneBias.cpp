/*
 * Caches the local time-zone bias in minutes (UTC minus local time), read on first use and
 * refreshed only by ReadTimeZoneInformation.
 */
#include "messaging/TimeZoneBias.h"

#include <platform/civil_time.h>

#include <atomic>

namespace Quilm {
namespace {

std::int32_t CurrentBias() {
  // UTC+2, an offset of 7200 s, gives -120.
  return static_cast<std::int32_t>(-platform::civil::CurrentUtcOffsetSeconds() / 60);
}

std::atomic<std::int32_t>& Bias() {
  static std::atomic<std::int32_t> bias{CurrentBias()};
  return bias;
}

}  // namespace

std::int32_t GetTimeZoneBias() {
  return Bias().load(std::memory_order_relaxed);
}

void ReadTimeZoneInformation() {
  Bias().store(CurrentBias(), std::memory_order_relaxed);
}

}  // namespace Quilm
