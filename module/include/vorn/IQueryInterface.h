#pragma once
// The root of the module's interfaces: asks an object for another of its interfaces by identifier.
#include <cstdint>

#include "vorn/VornGuid.h"

namespace vorn {

class IQueryInterface {
 public:
  // VORN_S_OK with *object set, or VORN_E_NOINTERFACE with *object set to null. No reference is counted:
  // the pointer stays valid exactly as long as the object that answered.
  virtual std::int32_t QueryInterface(const VornGuid& iid, void** object) = 0;

 protected:
  ~IQueryInterface() = default;
};

}  // namespace vorn
