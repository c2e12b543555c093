#pragma once
// A handler with its own platform descriptor: QueryInterface answers the object interface with the
// handler and the platform interface with the descriptor.
#include <memory>

#include "VornObjectDLLExt.h"
#include "VornObjectPlatformDescriptor.h"

namespace vorn {

class VornObjectDLLExtWithPlatform : public VornObjectDLLExt {
 public:
  explicit VornObjectDLLExtWithPlatform(IVornHost* host);

  std::int32_t QueryInterface(const VornGuid& iid, void** object) override;

 private:
  const std::unique_ptr<VornObjectPlatformDescriptor> m_pDescriptor;
};

}  // namespace vorn
