#pragma once
// Relio::SdkHandle: an SDK object the runner owns, released with its destroy() when the handle lets go.
#include <dravo/dravo.h>

#include <memory>

namespace Relio {

struct SdkRelease {
  void operator()(Dravo::IDestroyable* object) const {
    if (object != nullptr) object->destroy();
  }
};

template <class T>
using SdkHandle = std::unique_ptr<T, SdkRelease>;

}  // namespace Relio
