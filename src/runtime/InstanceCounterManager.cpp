#include "runtime/InstanceCounterManager.h"

#include <cstdlib>
#include <map>
#include <string>

#include "runtime/AutoLock.h"
#include "runtime/Debug.h"
#include "runtime/InstanceCounter.h"
#include "runtime/TickClock.h"

namespace QivStatistics {
namespace {

constexpr const char* kDashes69 = "---------------------------------------------------------------------\n";
constexpr const char* kDashes38 = "--------------------------------------\n";

}  // namespace

// The logger is taken first: its end-of-process step is then registered before the manager's destructor
// and runs after it, so the shutdown report still reaches the log.
InstanceCounterManager::InstanceCounterManager() {
  QivLog::GetProcessLogger();
}

// Never destroyed: a counter held by an object that is destroyed late in the exit (a global built before
// the manager's first use, say) still unregisters from a live manager. The shutdown report runs at the
// point of the exit where the manager's destruction would have run, so it counts the counters alive then.
InstanceCounterManager& InstanceCounterManager::Instance() {
  static InstanceCounterManager* const instance = [] {
    auto* manager = new InstanceCounterManager;
    std::atexit([] { Instance().ReportIfAny(); });
    return manager;
  }();
  return *instance;
}

InstanceCounterManager::~InstanceCounterManager() {
  ReportIfAny();
}

void InstanceCounterManager::ReportIfAny() {
  bool any = false;
  {
    AutoLock guard(registerLock_);
    any = !counters_.empty();
  }
  if (any) Report(true);
}

void InstanceCounterManager::Register(InstanceCounter* counter) {
  AutoLock guard(registerLock_);
  counters_.insert(counter);
}

void InstanceCounterManager::Unregister(InstanceCounter* counter) {
  AutoLock guard(registerLock_);
  counters_.erase(counter);
}

std::size_t InstanceCounterManager::Count() {
  AutoLock guard(registerLock_);
  return counters_.size();
}

void InstanceCounterManager::Report(bool shutdown) {
  const std::uint64_t now = QivTime::TickMilliseconds();
  if (!shutdown) {
    // Never waits: a report under way, or one written in the last interval, makes this one unneeded.
    if (reportLock_.TryLock(0) != platform::WAIT_OBJECT_0) return;
    if (now >= lastReportMs_ && now - lastReportMs_ <= kReportIntervalMs) {
      reportLock_.UnlockMutex();
      return;
    }
  } else if (reportLock_.TryLock(kShutdownReportWaitMs) != platform::WAIT_OBJECT_0) {
    return;
  }

  QivLog::CDebug* logger = QivLog::GetProcessLogger();
  {
    AutoLock guard(registerLock_);
    if (logger != nullptr) {
      std::map<std::string, int> perName;
      std::map<std::string, std::map<std::string, int>> perLabel;  // label -> name -> counters
      for (InstanceCounter* counter : counters_) {
        ++perName[counter->GetName()];
        std::set<std::string> labels;
        counter->CollectLabels(labels);
        for (const std::string& label : labels) ++perLabel[label][counter->GetName()];
      }
      logger->LogRaw("%s", shutdown
                               ? "=========== INSTANCE COUNTER === SHUTDOWN REPORT ====================\n"
                               : "\n=================== INSTANCE COUNTER REPORT =========================\n");
      logger->LogRaw("TOTAL COUNT = %d\n", static_cast<int>(counters_.size()));
      logger->LogRaw("%s", kDashes69);
      for (const auto& [name, count] : perName) logger->LogRaw("%s = %d\n", name.c_str(), count);
      logger->LogRaw("%s", kDashes69);
      for (const auto& [label, names] : perLabel) {
        logger->LogRaw("%s\n", label.c_str());
        for (const auto& [name, count] : names) logger->LogRaw("\t%s = %d\n", name.c_str(), count);
        logger->LogRaw("%s", kDashes38);
      }
      logger->LogRaw("%s", "========================= END OF REPORT =============================\n");
    }
  }
  lastReportMs_ = now;
  reportLock_.UnlockMutex();
}

}  // namespace QivStatistics
