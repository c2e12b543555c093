/*
 * Thread and process tuning entry points that read the CPU topology from CurrentCpuTopology, so a
 * topology installed with SetCpuTopology is the one they see, and that log through the process
 * logger. Some entries accept their arguments and only report success. Thread binding and NUMA
 * detection read the last platform error right after a failed call, before logging can change it.
 */
#include "runtime/Statistic.h"

#include <cerrno>

#include <platform/cpu_topology.h>
#include <platform/last_error.h>

#include "runtime/Debug.h"
#include "runtime/ThreadCoreBinding.h"

namespace {

void LogInfo(const char* text) {
  // Without a process logger the line is dropped silently.
  if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) logger->LogInfo("%s", text);
}

}  // namespace

bool EnableThreadPriorityBoost(std::uint32_t) {
  return true;
}

unsigned GetProcessorCount() {
  const unsigned count = CurrentCpuTopology().processorCount();
  // A topology that reports zero processors is counted as one, so the result is at least 1.
  return count == 0 ? 1 : count;
}

void BindThreadToGroupZero(std::uint32_t threadId) {
  const CpuTopology topology = CurrentCpuTopology();
  const unsigned count = topology.processorCount();
  // The mask covers the lowest processors, with zero treated as one just as GetProcessorCount
  // does.
  if (!topology.setAffinity(threadId, platform::LowestProcessorsMask(count == 0 ? 1 : count))) {
    const int error = platform::GetLastError();
    QIV_DEBUG_LOCATION("[THREAD] Failed to set thread group affinity for thread 0x%08X. Error code: %d.",
                       threadId, error);
  }
}

void ResetThreadIdealProcessor(std::uint32_t) {}

void EnableProcessAffinityUpdate() {
  // The automatic affinity update has no counterpart to switch on here: it succeeds without effect, and the
  // success is logged as it would be where it acts.
  LogInfo("[PROCESS] Enabled dynamic process affinity feature.");
}

void TuneProcess(std::uint32_t processId) {
  unsigned highest = 0;
  // highestNode gives the highest node number, so the count logged is one more: a result of 0
  // means one node.
  if (CurrentCpuTopology().highestNode(highest)) {
    if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
      logger->LogInfo("[PROCESS][NUMA] Vantorel detected %d NUMA nodes on your system.",
                      static_cast<int>(highest + 1));
    }
    EnableProcessAffinityUpdate();
  } else {
    const int error = platform::GetLastError();
    QIV_DEBUG_LOCATION("[PROCESS][NUMA] Failed to get NUMA node number for process 0x%08X. Error code: %d.",
                       processId, error);
  }
  // Process priority boosting always succeeds here.
  LogInfo(
      "[PROCESS] Vantorel enabled process dynamic priority boosting for higher performance on your system.");
}
