/*
 * Gathers the header lines written at the top of a log: processor count, architecture and speed,
 * memory, the system's name and kernel, the program's version and file date, and the computer,
 * user and program path. StartupHeaderLines reads the system facts and executable path once and
 * passes them to the text helpers, framing their lines between two rules of '=' characters; each
 * line ends in a line feed.
 */
#include "runtime/LogStartupHeader.h"

#include "runtime/LogLinePrefix.h"

#include <platform/civil_time.h>
#include <platform/computer_name.h>
#include <platform/cpu_topology.h>
#include <platform/file_system.h>
#include <platform/process_info.h>
#include <platform/system_facts.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <map>

namespace QivLog {
namespace {

constexpr std::size_t kRuleLength = 117;
constexpr const char* kMissing = "n/a";
// Room for the computer's name, as the Windows form of the header gives it.
constexpr std::size_t kComputerNameRoom = 260;
constexpr std::size_t kUserNameLength = 259;

// Output longer than 1023 characters is cut by snprintf.
std::string Printf(const char* format, auto... values) {
  char text[1024];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string ProcessorText(const platform::SystemFacts& system) {
  return Printf("%d x %s %lu MHz", static_cast<int>(platform::GetLogicalProcessorCount()),
                ArchitectureName(system.machine).c_str(), system.processorMHz);
}

std::string MemoryText(const platform::SystemFacts& system) {
  // The shift converts bytes to whole megabytes, so 8589934592 bytes shows as "8192 MB".
  return Printf("%" PRId64 " MB", static_cast<std::int64_t>(system.memoryBytes) >> 20);
}

std::string OrMissing(const std::string& value) {
  return value.empty() ? kMissing : value;
}

std::string PlatformText(const platform::SystemFacts& system) {
  // Any empty fact shows as "n/a"; the last field shows "SMP" only when the kernel version text
  // contains it.
  return Printf("OS: %s, VER: %s, BLD: %s, TYP: %s, EDT: %s, MPS: %s.",
                OrMissing(system.distributionName).c_str(), OrMissing(system.distributionVersion).c_str(),
                OrMissing(system.kernelRelease).c_str(), OrMissing(system.kernelName).c_str(),
                OrMissing(system.distributionVariant).c_str(),
                system.kernelVersion.find("SMP") != std::string::npos ? "SMP" : kMissing);
}

std::string VersionText(const std::string& executable) {
  // When no version function is present the version shows blank; when the executable's
  // modification time can't be read, date and time stay empty and the parentheses hold only a
  // space.
  const char* version = RelioExecutableFileVersion != nullptr ? RelioExecutableFileVersion() : "";
  std::string date;
  std::string time;
  std::int64_t modified = 0;
  if (platform::ModificationTimeOf(executable, modified)) {
    const std::time_t when = static_cast<std::time_t>(modified);
    std::tm local{};
    platform::civil::LocalTimeOf(when, local);
    date = FormatLogDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    time = FormatLogTime(local.tm_hour, local.tm_min, local.tm_sec, 0, false);
  }
  return Printf("Version: %s (%s %s)", version, date.c_str(), time.c_str());
}

std::string ComputerText(const std::string& executable) {
  std::string host;
  platform::GetComputerNameA(host, kComputerNameRoom);
  // The user name is capped at kUserNameLength characters.
  return "Computer: " + host + ", User: " + platform::GetEffectiveUserName().substr(0, kUserNameLength) +
         ", Module: " + executable;
}

}  // namespace

std::string ArchitectureName(const std::string& machine) {
  static const std::map<std::string, std::string> kNames = {
      {"x86_64", "AMD64"}, {"amd64", "AMD64"}, {"i386", "i386"},   {"i486", "i486"},   {"i586", "i586"},
      {"i686", "i586Pro"}, {"ia64", "iA64"},   {"alpha", "alpha"}, {"ppc", "ppc"},     {"ppc64", "ppc"},
      {"ppc64le", "ppc"},  {"mips", "mips"},   {"mips64", "mips"}, {"mipsel", "mips"}, {"mips64el", "mips"}};
  const auto found = kNames.find(machine);
  // A machine name missing from the table gives an empty name in the processor text.
  return found == kNames.end() ? std::string() : found->second;
}

std::vector<std::string> StartupHeaderLines() {
  const platform::SystemFacts system = platform::GetSystemFacts();
  const std::string executable = platform::GetExecutablePath();
  const std::string rule = std::string(kRuleLength, '=') + "\n";
  return {rule,
          "CPU: " + ProcessorText(system) + ", RAM: " + MemoryText(system) + "\n",
          "Platform: " + PlatformText(system) + "\n",
          VersionText(executable) + "\n",
          ComputerText(executable) + "\n",
          rule};
}

}  // namespace QivLog
