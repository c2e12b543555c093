/*
 * Stores one process-wide debug server factory in an atomic, null until set, so threads may set
 * and read it.
 */
#include "runtime/DebugServerInterface.h"

#include <atomic>

namespace QivLog {
namespace {
std::atomic<DebugServerFactory> factory{nullptr};
}

void SetDebugServerFactory(DebugServerFactory newFactory) {
  factory.store(newFactory);
}

DebugServerFactory GetDebugServerFactory() {
  return factory.load();
}

}  // namespace QivLog
