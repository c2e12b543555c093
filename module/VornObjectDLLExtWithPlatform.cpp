/*
 * Joins a handler to the platform descriptor it creates and owns: queries for the object interface
 * return the handler, and queries for the platform interface go on to the descriptor.
 */
#include "VornObjectDLLExtWithPlatform.h"

namespace vorn {

VornObjectDLLExtWithPlatform::VornObjectDLLExtWithPlatform(IVornHost* host)
    : VornObjectDLLExt(host), m_pDescriptor(std::make_unique<VornObjectPlatformDescriptor>()) {}

std::int32_t VornObjectDLLExtWithPlatform::QueryInterface(const VornGuid& iid, void** object) {
  if (object == nullptr) return VORN_E_NOINTERFACE;
  if (iid == IID_IVornObjectDLLExt) {
    *object = static_cast<IVornObjectDLLExt*>(this);
    return VORN_S_OK;
  }
  // The pointer handed out lives exactly as long as the handler, whose unique_ptr destroys the
  // descriptor.
  if (iid == IID_IVornObjectDLLExtPlatform) return m_pDescriptor->QueryInterface(iid, object);
  *object = nullptr;
  return VORN_E_NOINTERFACE;
}

}  // namespace vorn
