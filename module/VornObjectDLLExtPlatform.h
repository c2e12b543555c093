#pragma once
// The common part of a platform descriptor: it answers for itself as IQueryInterface and as
// IVornObjectDLLExtPlatform.
#include "vorn/IVornObjectDLLExtPlatform.h"

namespace vorn {

class VornObjectDLLExtPlatform : public IVornObjectDLLExtPlatform {
 public:
  VornObjectDLLExtPlatform() = default;
  VornObjectDLLExtPlatform(const VornObjectDLLExtPlatform&) = delete;
  VornObjectDLLExtPlatform& operator=(const VornObjectDLLExtPlatform&) = delete;

  std::int32_t QueryInterface(const VornGuid& iid, void** object) override;

  virtual ~VornObjectDLLExtPlatform() = default;
};

}  // namespace vorn
