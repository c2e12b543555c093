#pragma once
// The module's one export. The host looks it up by this name with dlsym.
#include "vorn/CVornObjectDLLExtArray.h"
#include "vorn/IVornHost.h"

// A new array with a new handler for each of the nine object types, each keeping `host`.
extern "C" vorn::CVornObjectDLLExtArray* CreateVornObject(vorn::IVornHost* host);

namespace vorn {

using CreateVornObjectFn = CVornObjectDLLExtArray* (*)(IVornHost* host);
inline constexpr const char* kCreateVornObjectName = "CreateVornObject";

}  // namespace vorn
