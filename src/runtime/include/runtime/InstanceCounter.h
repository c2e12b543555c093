#pragma once
// One counted object: the kind of object (its name) and a set of label texts. A counter is registered
// with the instance counter manager for its whole life, so a report counts exactly the live counters.
#include <set>
#include <string>

#include "runtime/CriticalSection.h"

namespace QivStatistics {

class InstanceCounter {
 public:
  explicit InstanceCounter(std::string name);
  ~InstanceCounter();
  InstanceCounter(const InstanceCounter&) = delete;
  InstanceCounter& operator=(const InstanceCounter&) = delete;

  const std::string& GetName() const { return name_; }
  // Adds a label (once), then asks the manager for a periodic report.
  void AddLabel(const std::string& label);
  // Removes a label when present, then asks the manager for a periodic report.
  void RemoveLabel(const std::string& label);
  // Inserts every label into `labels`; returns the size of `labels`.
  int CollectLabels(std::set<std::string>& labels);

 private:
  const std::string name_;
  std::set<std::string> labels_;
  qivmisc::CriticalSection lock_;  // guards labels_
};

}  // namespace QivStatistics
