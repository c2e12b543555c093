#pragma once
// The registry of a test process as it was when a case began, put back when the case ends: the values the
// case wrote and those the code under test wrote back are gone again, so the next case in the same process
// starts from the same registry. The hive files are copied whole; no thread may still write the registry
// when the snapshot goes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace relio::test {

class RegistrySnapshot {
 public:
  RegistrySnapshot();
  ~RegistrySnapshot();
  RegistrySnapshot(const RegistrySnapshot&) = delete;
  RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

 private:
  struct Hive {
    std::string path;
    bool present = false;
    mode_t mode = 0;
    std::string text;
  };
  std::vector<Hive> hives_;
};

}  // namespace relio::test
