/*
 * Lets the base handler answer interface queries: the root or object-interface identifier yields
 * this handler as IVornObjectDLLExt, and any other identifier yields null and VORN_E_NOINTERFACE.
 */
#include "VornObjectDLLExt.h"

namespace vorn {

std::int32_t VornObjectDLLExt::QueryInterface(const VornGuid& iid, void** object) {
  if (object == nullptr) return VORN_E_NOINTERFACE;
  if (iid == IID_IQueryInterface || iid == IID_IVornObjectDLLExt) {
    *object = static_cast<IVornObjectDLLExt*>(this);
    return VORN_S_OK;
  }
  *object = nullptr;
  return VORN_E_NOINTERFACE;
}

}  // namespace vorn
