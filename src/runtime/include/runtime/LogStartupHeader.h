#pragma once
// The block the process logger writes once at start: processor, memory, operating system, version of the
// executable, computer, user and module.
#include <string>
#include <vector>

namespace QivLog {

// Architecture name of a `uname` machine text: "AMD64", "i386" .. "i586Pro", "iA64", "ppc", "mips", "alpha";
// empty for any other.
std::string ArchitectureName(const std::string& machine);

// The six lines of the block, each ending in a line feed.
std::vector<std::string> StartupHeaderLines();

}  // namespace QivLog

// The executable's file version, defined by a program that has one (for example "1.0.0.0"); a process whose
// executable does not define it shows an empty version, as for a file without a version resource.
extern "C" const char* RelioExecutableFileVersion() __attribute__((weak));
