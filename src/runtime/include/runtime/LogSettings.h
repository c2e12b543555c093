#pragma once
// The process logger's settings, read once from the registry: the shared key "<root>\Debug" (K1) and the
// per-module key "<root>\Debug\<module name>" (K2). Values read from K1 (or their defaults) are written back
// to K1 before K2 overrides them and before the minimums apply; "Filter" and "Path" are never written.
#include <cstdint>
#include <string>

namespace QivLog {

struct LogSettings {
  int debugTime = 48;              // hours; 0: no rotation by age (and a new file at every start)
  int debugSize = 100;             // MiB
  int debugZipDays = 2;            // days; 0: no archives
  std::uint32_t debugOptions = 1;  // a bit of 0x0F: file output; a bit of 0xF0: debugger output
  int level = 0;
  std::string extension = "log";
  std::uint64_t queueMaxLines = 5000;
  int flushPeriodMs = 500;
  std::string filter;  // K2 only
  std::string path;    // K1 only; empty: the executable's folder

  static constexpr std::uint32_t kFileOutput = 0x0F;
  static constexpr std::uint32_t kDebuggerOutput = 0xF0;

  // Reads (and writes back) the settings of `moduleName` under `registryRoot`.
  static LogSettings Load(const std::string& registryRoot, const std::string& moduleName);
};

}  // namespace QivLog
