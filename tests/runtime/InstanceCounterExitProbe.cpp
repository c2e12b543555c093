// A program whose instance counters are held by a global built before the counters' manager is first used,
// so at exit they are destroyed after the point where the manager ends its part of the process. It ends
// with 0 when the shutdown report counted those counters and they were let go safely, with 4 when the
// report missed them (a crash ends it with a signal).
#include <platform/debug_output.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Debug.h"
#include "runtime/InstanceCounter.h"
#include "runtime/RegistryKey.h"

namespace {

std::mutex g_outputLock;
std::string g_output;  // what the process sent to the debugger output

struct LateCounters {
  ~LateCounters() {
    std::string output;
    {
      std::lock_guard<std::mutex> guard(g_outputLock);
      output = g_output;
    }
    for (const char* part : {"SHUTDOWN REPORT", "TOTAL COUNT = 3\n", "Late = 3\n"}) {
      if (output.find(part) == std::string::npos) std::_Exit(4);
    }
    counters.clear();
  }

  std::vector<std::unique_ptr<QivStatistics::InstanceCounter>> counters;
};
LateCounters g_lateCounters;

}  // namespace

int main() {
  {
    // The report's raw lines go to the debugger output, none to a file.
    RegistryKey key(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    key.WriteDword("DebugOptions", 0x10);
    key.WriteInt("DebugLevel", 2);
  }
  platform::SetDebugOutputCapture([](const std::string& text) {
    std::lock_guard<std::mutex> guard(g_outputLock);
    g_output += text;
  });
  for (int i = 0; i < 3; ++i)
    g_lateCounters.counters.push_back(std::make_unique<QivStatistics::InstanceCounter>("Late"));
  return 0;
}
