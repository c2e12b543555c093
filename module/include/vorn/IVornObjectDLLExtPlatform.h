#pragma once
// The platform descriptor that every handler carries, reached through QueryInterface with
// IID_IVornObjectDLLExtPlatform.
#include <cstdint>

#include "vorn/IQueryInterface.h"

namespace vorn {

class IVornObjectDLLExtPlatform : public IQueryInterface {
 public:
  virtual std::int32_t GetPlatformValueA() = 0;
  virtual std::int32_t GetPlatformValueB() = 0;

 protected:
  ~IVornObjectDLLExtPlatform() = default;
};

}  // namespace vorn
