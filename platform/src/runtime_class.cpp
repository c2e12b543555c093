/*
 * Walks the base chain from this class to a null base, comparing addresses.
 */
#include <platform/runtime_class.h>

namespace platform {

bool RuntimeClass::IsDerivedFrom(const RuntimeClass& other) const {
  for (const RuntimeClass* cls = this; cls != nullptr; cls = cls->base) {
    if (cls == &other) {
      return true;
    }
  }
  return false;
}

}  // namespace platform
