#pragma once
// The process-wide register of instance counters. It writes a summary of the registered counters to the
// log (raw text, level 2): at most once every 30 seconds when a counter's labels change, and once more at
// process exit while counters are still registered.
#include <cstdint>
#include <set>

#include "runtime/CriticalSection.h"
#include "runtime/Mutex.h"

namespace QivStatistics {

class InstanceCounter;

class InstanceCounterManager {
 public:
  static constexpr std::uint64_t kReportIntervalMs = 30000;
  static constexpr std::uint32_t kShutdownReportWaitMs = 10000;

  // The manager, created on first use (after the process logger) and never destroyed, so counters may
  // be destroyed at any point of the process's exit. Its shutdown report is written at exit, before the
  // process logger stops.
  static InstanceCounterManager& Instance();

  // Writes the shutdown report while counters are still registered (a manager of its own; the process's
  // manager writes it at exit).
  virtual ~InstanceCounterManager();
  InstanceCounterManager(const InstanceCounterManager&) = delete;
  InstanceCounterManager& operator=(const InstanceCounterManager&) = delete;

  void Register(InstanceCounter* counter);
  void Unregister(InstanceCounter* counter);
  // Without `shutdown`: nothing when the last report is 30 s old or less, or while another report is
  // being written. With it: always, waiting up to 10 s for a report under way.
  void Report(bool shutdown);

  // Registered counters.
  std::size_t Count();

  // A manager of its own (tests); the system uses Instance().
  InstanceCounterManager();

 private:
  // The shutdown report, while counters are still registered.
  void ReportIfAny();

  std::set<InstanceCounter*> counters_;
  qivmisc::CriticalSection registerLock_;  // guards counters_, held while a report is written
  std::uint64_t lastReportMs_ = 0;         // guarded by reportLock_
  qivmisc::Mutex reportLock_;              // one report at a time
};

}  // namespace QivStatistics
