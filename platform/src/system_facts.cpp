/*
 * Gathers facts about the running system: kernel names from uname, distribution name and version
 * from os-release, processor speed from /proc/cpuinfo, and physical memory from sysconf.
 * GetEffectiveUserName looks up the effective user in the password database. A source that cannot
 * be read leaves its fields empty or zero.
 */
#include "platform/system_facts.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace platform {
namespace {

// Uses the first line starting "cpu MHz" and truncates its value, so "cpu MHz : 2400.750" gives
// 2400. No such line, or one without a colon, gives 0.
unsigned long ReadProcessorMHz() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    return static_cast<unsigned long>(std::strtod(line.c_str() + colon + 1, nullptr));
  }
  return 0;
}

std::uint64_t ReadMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // A failing count (-1) or a zero one gives 0 rather than a wrapped product.
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                   : 0;
}

// KEY=value lines of os-release, quotes removed; a later line of the same key wins.
std::map<std::string, std::string> ReadOsRelease() {
  std::map<std::string, std::string> values;
  std::ifstream file("/etc/os-release");
  // /etc/os-release wins, and the second path is read only when the first cannot be opened.
  if (!file) file.open("/usr/lib/os-release");
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    values[line.substr(0, equals)] = value;
  }
  return values;
}

}  // namespace

SystemFacts GetSystemFacts() {
  SystemFacts facts;
  utsname system{};
  if (::uname(&system) == 0) {
    facts.kernelName = system.sysname;
    facts.kernelRelease = system.release;
    facts.kernelVersion = system.version;
    facts.machine = system.machine;
  }
  std::map<std::string, std::string> release = ReadOsRelease();
  // A missing key yields an empty string, because operator[] inserts it.
  facts.distributionName = release["PRETTY_NAME"];
  facts.distributionVersion = release["VERSION_ID"];
  facts.distributionVariant = release["VARIANT_ID"];
  facts.processorMHz = ReadProcessorMHz();
  facts.memoryBytes = ReadMemoryBytes();
  return facts;
}

std::string GetEffectiveUserName() {
  char buffer[1024];
  passwd entry{};
  passwd* found = nullptr;
  // A user with no entry, or a record too large for the 1024-byte buffer (ERANGE), yields an empty
  // name.
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return {};
}

}  // namespace platform
