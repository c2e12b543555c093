#pragma once
// One board that the runner reported in a discovery, as listed in the board panel.
#include <string>

namespace vorn {

struct RelioDeviceInfo {
  std::string brand;
  std::string model;
  std::string firmware;
  std::string serial;
};

}  // namespace vorn
