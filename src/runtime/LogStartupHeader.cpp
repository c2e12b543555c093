#include "runtime/LogStartupHeader.h"

#include "runtime/LogLinePrefix.h"

#include <platform/process_info.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

namespace QivLog {
namespace {

constexpr std::size_t kRuleLength = 117;
constexpr const char* kMissing = "n/a";

std::string Printf(const char* format, auto... values) {
  char text[1024];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

unsigned long ProcessorMHz() {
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

std::string ProcessorText(const utsname& system) {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return Printf("%d x %s %lu MHz", static_cast<int>(count < 1 ? 1 : count),
                ArchitectureName(system.machine).c_str(), ProcessorMHz());
}

std::string MemoryText() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::int64_t bytes = pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
  return Printf("%" PRId64 " MB", bytes >> 20);
}

// KEY=value lines of os-release, quotes removed.
std::map<std::string, std::string> ReadOsRelease() {
  std::map<std::string, std::string> values;
  std::ifstream file("/etc/os-release");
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

std::string OrMissing(const std::string& value) {
  return value.empty() ? kMissing : value;
}

std::string PlatformText(const utsname& system) {
  std::map<std::string, std::string> release = ReadOsRelease();
  const std::string version = system.version;
  return Printf("OS: %s, VER: %s, BLD: %s, TYP: %s, EDT: %s, MPS: %s.",
                OrMissing(release["PRETTY_NAME"]).c_str(), OrMissing(release["VERSION_ID"]).c_str(),
                OrMissing(system.release).c_str(), OrMissing(system.sysname).c_str(),
                OrMissing(release["VARIANT_ID"]).c_str(),
                version.find("SMP") != std::string::npos ? "SMP" : kMissing);
}

std::string VersionText(const std::string& executable) {
  const char* version = RelioExecutableFileVersion != nullptr ? RelioExecutableFileVersion() : "";
  std::string date;
  std::string time;
  struct stat facts {};
  if (::stat(executable.c_str(), &facts) == 0) {
    std::tm local{};
    ::localtime_r(&facts.st_mtime, &local);
    date = FormatLogDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    time = FormatLogTime(local.tm_hour, local.tm_min, local.tm_sec, 0, false);
  }
  return Printf("Version: %s (%s %s)", version, date.c_str(), time.c_str());
}

std::string UserName() {
  char buffer[1024];
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return std::string(found->pw_name).substr(0, 259);
  }
  return {};
}

std::string ComputerText(const std::string& executable) {
  char host[261] = {};
  ::gethostname(host, sizeof host - 1);
  return "Computer: " + std::string(host) + ", User: " + UserName() + ", Module: " + executable;
}

}  // namespace

std::string ArchitectureName(const std::string& machine) {
  static const std::map<std::string, std::string> kNames = {
      {"x86_64", "AMD64"}, {"amd64", "AMD64"}, {"i386", "i386"},   {"i486", "i486"},   {"i586", "i586"},
      {"i686", "i586Pro"}, {"ia64", "iA64"},   {"alpha", "alpha"}, {"ppc", "ppc"},     {"ppc64", "ppc"},
      {"ppc64le", "ppc"},  {"mips", "mips"},   {"mips64", "mips"}, {"mipsel", "mips"}, {"mips64el", "mips"}};
  const auto found = kNames.find(machine);
  return found == kNames.end() ? std::string() : found->second;
}

std::vector<std::string> StartupHeaderLines() {
  utsname system{};
  ::uname(&system);
  const std::string executable = platform::GetExecutablePath();
  const std::string rule = std::string(kRuleLength, '=') + "\n";
  return {rule,
          "CPU: " + ProcessorText(system) + ", RAM: " + MemoryText() + "\n",
          "Platform: " + PlatformText(system) + "\n",
          VersionText(executable) + "\n",
          ComputerText(executable) + "\n",
          rule};
}

}  // namespace QivLog
