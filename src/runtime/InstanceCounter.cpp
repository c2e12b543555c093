/*
 * Each counter registers with the manager singleton for its whole lifetime and keeps a label set
 * guarded by lock_. A label change asks for a non-shutdown report.
 */
#include "runtime/InstanceCounter.h"

#include <utility>

#include "runtime/AutoLock.h"
#include "runtime/InstanceCounterManager.h"

namespace QivStatistics {

InstanceCounter::InstanceCounter(std::string name) : name_(std::move(name)) {
  InstanceCounterManager::Instance().Register(this);
}

InstanceCounter::~InstanceCounter() {
  InstanceCounterManager::Instance().Unregister(this);
}

void InstanceCounter::AddLabel(const std::string& label) {
  {
    AutoLock guard(lock_);
    labels_.insert(label);
  }
  // Called after lock_ is released: the report holds registerLock_ and takes each counter's lock_,
  // so holding lock_ here would invert that order.
  InstanceCounterManager::Instance().Report(false);
}

void InstanceCounter::RemoveLabel(const std::string& label) {
  {
    AutoLock guard(lock_);
    labels_.erase(label);
  }
  InstanceCounterManager::Instance().Report(false);
}

int InstanceCounter::CollectLabels(std::set<std::string>& labels) {
  AutoLock guard(lock_);
  labels.insert(labels_.begin(), labels_.end());
  // Size of the merged set, including labels the caller already had.
  return static_cast<int>(labels.size());
}

}  // namespace QivStatistics
