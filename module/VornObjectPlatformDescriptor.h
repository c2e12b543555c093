#pragma once
// The platform descriptor each handler owns: two fixed values, both 1.
#include "VornObjectDLLExtPlatform.h"

namespace vorn {

class VornObjectPlatformDescriptor : public VornObjectDLLExtPlatform {
 public:
  std::int32_t GetPlatformValueA() override { return m_valueA; }
  std::int32_t GetPlatformValueB() override { return m_valueB; }

 private:
  const std::int32_t m_valueA = 1;
  const std::int32_t m_valueB = 1;
};

}  // namespace vorn
