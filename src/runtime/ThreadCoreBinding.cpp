/*
 * Holds the process-wide CPU topology, which defaults to the system calls and can be replaced
 * through SetCpuTopology, and binds threads round-robin to NUMA nodes. One lock guards the
 * topology, the cached processor count and the round-robin cursor. Each BindThreadToCore call pins
 * a thread to every processor of the node that holds the cursor's processor, then moves the cursor
 * on by one processor.
 */
#include "runtime/ThreadCoreBinding.h"

#include <algorithm>
#include <cerrno>

#include <platform/cpu_topology.h>
#include <platform/last_error.h>

#include "runtime/AutoLock.h"
#include "runtime/CriticalSection.h"
#include "runtime/Debug.h"

namespace {

// The affinity mask is 64 bits wide, so with more processors than this binding is skipped.
constexpr unsigned kMostProcessorsBound = 64;

struct BindingState {
  qivmisc::CriticalSection lock;
  CpuTopology topology = SystemCpuTopology();
  unsigned processors = 0;  // read on the first binding
  unsigned next = 0;        // the processor whose node comes next
};

BindingState& State() {
  static BindingState* state = new BindingState;  // used until the process ends
  return *state;
}

}  // namespace

CpuTopology SystemCpuTopology() {
  return CpuTopology{
      &platform::GetLogicalProcessorCount,
      &platform::GetNumaHighestNodeNumber,
      &platform::SetThreadAffinityMask,
  };
}

void SetCpuTopology(CpuTopology topology) {
  BindingState& state = State();
  AutoLock guard(state.lock);
  state.topology = std::move(topology);
  // Resetting the count and the cursor makes the next binding read the new topology's processor
  // count and start again at processor 0.
  state.processors = 0;
  state.next = 0;
}

CpuTopology CurrentCpuTopology() {
  BindingState& state = State();
  AutoLock guard(state.lock);
  return state.topology;
}

void BindThreadToCore(std::uint32_t threadId) {
  BindingState& state = State();
  AutoLock guard(state.lock);
  // Read once and cached; a count of zero is taken as one.
  if (state.processors == 0) state.processors = std::max(1u, state.topology.processorCount());
  const unsigned processors = state.processors;
  unsigned highest = 0;
  // A failed node query counts as a single node, which skips binding.
  if (!state.topology.highestNode(highest)) highest = 0;
  const unsigned nodes = highest + 1;
  if (nodes <= 1 || processors > kMostProcessorsBound) return;

  // 16 processors on 2 nodes give 8 per node; when there are more nodes than processors, each node
  // takes all of them.
  const unsigned perNode = nodes > processors ? processors : processors / nodes;
  const unsigned n = state.next;
  // All processors of the node that holds processor n, and none beyond the last processor.
  const std::uint64_t mask = (platform::LowestProcessorsMask(perNode) << (n / perNode * perNode)) &
                             platform::LowestProcessorsMask(processors);
  // With 10 processors on 3 nodes, perNode is 3, and processor 9 shifts the 3-processor mask by 9;
  // clipping to the 10 processors leaves 0x200.
  if (state.topology.setAffinity(threadId, mask)) {
    if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
      // The core number in the log is counted from 1.
      logger->LogInfo("[THREAD] Thread attached to CPU core: %d. mask: %16llX",
                      static_cast<int>(n % processors + 1), static_cast<unsigned long long>(mask));
    }
  } else {
    const int error = platform::GetLastError();
    QIV_DEBUG_LOCATION("[THREAD] Failed to bind thread: %d to specified CPU core: %16llX, error code: %d",
                       static_cast<int>(n), static_cast<unsigned long long>(mask), error);
  }
  // The cursor advances even when setAffinity fails, so the next thread tries the next processor.
  state.next = n + 1 < processors ? n + 1 : 0;
}
