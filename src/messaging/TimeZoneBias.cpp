#include "messaging/TimeZoneBias.h"

#include <atomic>
#include <ctime>

namespace Quilm {
namespace {

std::int32_t CurrentBias() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(-local.tm_gmtoff / 60);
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
