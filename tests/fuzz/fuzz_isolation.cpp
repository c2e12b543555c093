// Every fuzz target starts as a test process does: with a registry folder, an object-name prefix and a
// temporary folder of its own, so that what it reads or writes never reaches the machine's or the user's
// settings, nor another process's objects. libFuzzer calls this once, before the first input.
#include "test_env.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  relio::test::InitIsolatedEnvironment();
  return 0;
}
