// A shared library holding its own copy of the runtime library, loaded by the helpers test to see which
// module the module helpers name from inside it.
#include <string>

#include "runtime/ModuleHelpers.h"

extern "C" __attribute__((visibility("default"))) const char* ProbeCodeModuleFileName() {
  static const std::string name = GetCodeModuleFileName();
  return name.c_str();
}
