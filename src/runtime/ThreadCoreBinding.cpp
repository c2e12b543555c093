#include "runtime/ThreadCoreBinding.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "runtime/AutoLock.h"
#include "runtime/CriticalSection.h"
#include "runtime/Debug.h"

namespace {

constexpr unsigned kMostProcessorsBound = 64;

std::uint64_t LowestBits(unsigned count) { return count >= 64 ? ~0ull : (1ull << count) - 1; }

// The largest number in a sysfs list such as "0", "0-1" or "0,2-3".
bool ReadHighestOnlineNode(unsigned& highest) {
  std::ifstream online("/sys/devices/system/node/online");
  std::string list;
  if (!std::getline(online, list) || list.empty()) return false;
  const std::size_t lastStart = list.find_last_of(",-");
  try {
    highest = static_cast<unsigned>(std::stoul(list.substr(lastStart == std::string::npos ? 0 : lastStart + 1)));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool SetThreadAffinity(std::uint32_t threadId, std::uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1u) CPU_SET(cpu, &set);
  }
  return ::sched_setaffinity(static_cast<pid_t>(threadId), sizeof set, &set) == 0;
}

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
      [] { return static_cast<unsigned>(std::max(0L, ::sysconf(_SC_NPROCESSORS_ONLN))); },
      &ReadHighestOnlineNode,
      &SetThreadAffinity,
  };
}

void SetCpuTopology(CpuTopology topology) {
  BindingState& state = State();
  AutoLock guard(state.lock);
  state.topology = std::move(topology);
  state.processors = 0;
  state.next = 0;
}

void BindThreadToCore(std::uint32_t threadId) {
  BindingState& state = State();
  AutoLock guard(state.lock);
  if (state.processors == 0) state.processors = std::max(1u, state.topology.processorCount());
  const unsigned processors = state.processors;
  unsigned highest = 0;
  if (!state.topology.highestNode(highest)) highest = 0;
  const unsigned nodes = highest + 1;
  if (nodes <= 1 || processors > kMostProcessorsBound) return;

  const unsigned perNode = nodes > processors ? processors : processors / nodes;
  const unsigned n = state.next;
  // All processors of the node that holds processor n, and none beyond the last processor.
  const std::uint64_t mask = (LowestBits(perNode) << (n / perNode * perNode)) & LowestBits(processors);
  if (state.topology.setAffinity(threadId, mask)) {
    if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
      logger->LogInfo("[THREAD] Thread attached to CPU core: %d. mask: %16llX", static_cast<int>(n % processors + 1),
                      static_cast<unsigned long long>(mask));
    }
  } else {
    const int error = errno;
    QIV_DEBUG_LOCATION("[THREAD] Failed to bind thread: %d to specified CPU core: %16llX, error code: %d",
                       static_cast<int>(n), static_cast<unsigned long long>(mask), error);
  }
  state.next = n + 1 < processors ? n + 1 : 0;
}
