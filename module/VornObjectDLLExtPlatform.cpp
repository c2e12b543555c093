/*
 * Lets a platform descriptor answer for itself: the root or platform identifier gives the
 * descriptor as IVornObjectDLLExtPlatform, and any other identifier gives null and
 * VORN_E_NOINTERFACE.
 */
#include "VornObjectDLLExtPlatform.h"

namespace vorn {

std::int32_t VornObjectDLLExtPlatform::QueryInterface(const VornGuid& iid, void** object) {
  if (object == nullptr) return VORN_E_NOINTERFACE;
  if (iid == IID_IQueryInterface || iid == IID_IVornObjectDLLExtPlatform) {
    *object = static_cast<IVornObjectDLLExtPlatform*>(this);
    return VORN_S_OK;
  }
  *object = nullptr;
  return VORN_E_NOINTERFACE;
}

}  // namespace vorn
