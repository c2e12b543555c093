#include <platform/cpu_topology.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

namespace platform {
namespace {

// The largest number in a sysfs list such as "0", "0-1" or "0,2-3".
bool ReadLargestInList(const std::string& path, unsigned& largest) {
  std::ifstream file(path);
  std::string list;
  if (!std::getline(file, list) || list.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::size_t lastStart = list.find_last_of(",-");
  try {
    largest =
        static_cast<unsigned>(std::stoul(list.substr(lastStart == std::string::npos ? 0 : lastStart + 1)));
  } catch (const std::exception&) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// The online node list, read once per process: allocations ask for nodes all the time, and nodes do not
// come and go while a process runs.
struct NodeList {
  bool read = false;
  int error = 0;
  unsigned highest = 0;
};

const NodeList& OnlineNodes() {
  static const NodeList list = [] {
    NodeList read;
    read.read = ReadLargestInList("/sys/devices/system/node/online", read.highest);
    if (!read.read) read.error = errno;
    return read;
  }();
  return list;
}

// Read when the library is loaded, before any thread can fork: a child forked while another thread reads it
// for the first time would wait on its one-time guard for good.
[[maybe_unused]] const bool g_onlineNodesReady = (OnlineNodes(), true);

// The node of each processor, looked up once per processor: 0 not yet known, else the node plus 1.
constexpr unsigned kCachedProcessors = 4096;
std::atomic<unsigned> g_nodeOfProcessor[kCachedProcessors];

}  // namespace

unsigned GetLogicalProcessorCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1u : static_cast<unsigned>(count);
}

bool GetNumaHighestNodeNumber(unsigned& highest) {
  const NodeList& nodes = OnlineNodes();
  if (!nodes.read) {
    errno = nodes.error;
    return false;
  }
  highest = nodes.highest;
  return true;
}

bool GetCurrentProcessorIndex(unsigned& processor) {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return false;
  processor = static_cast<unsigned>(cpu);
  return true;
}

bool GetNumaProcessorNode(unsigned processor, unsigned& node) {
  // A machine without NUMA support in its kernel has no node folders: everything is node 0.
  unsigned highest = 0;
  if (!GetNumaHighestNodeNumber(highest)) {
    node = 0;
    return true;
  }
  if (processor < kCachedProcessors) {
    const unsigned known = g_nodeOfProcessor[processor].load(std::memory_order_relaxed);
    if (known != 0) {
      node = known - 1;
      return true;
    }
  }
  for (unsigned candidate = 0; candidate <= highest; ++candidate) {
    const std::string link =
        "/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/node" + std::to_string(candidate);
    if (::access(link.c_str(), F_OK) == 0) {
      node = candidate;
      if (processor < kCachedProcessors)
        g_nodeOfProcessor[processor].store(candidate + 1, std::memory_order_relaxed);
      return true;
    }
  }
  errno = ENOENT;
  return false;
}

bool SetThreadAffinityMask(std::uint32_t threadId, std::uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1u) CPU_SET(cpu, &set);
  }
  return ::sched_setaffinity(static_cast<pid_t>(threadId), sizeof set, &set) == 0;
}

}  // namespace platform
