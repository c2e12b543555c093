#include <platform/cpu_topology.h>

#include <sched.h>
#include <unistd.h>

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

}  // namespace

unsigned GetLogicalProcessorCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1u : static_cast<unsigned>(count);
}

bool GetNumaHighestNodeNumber(unsigned& highest) {
  return ReadLargestInList("/sys/devices/system/node/online", highest);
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
  for (unsigned candidate = 0; candidate <= highest; ++candidate) {
    const std::string link =
        "/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/node" + std::to_string(candidate);
    if (::access(link.c_str(), F_OK) == 0) {
      node = candidate;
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
