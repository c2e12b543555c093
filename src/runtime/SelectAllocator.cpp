#include "runtime/SelectAllocator.h"

#include <platform/registry.h>

#include "runtime/NUMAAllocator.h"
#include "runtime/RegistryKey.h"
#include "runtime/SimpleAllocator.h"
#include "runtime/ThreadCoreBinding.h"

namespace Quilm {

bool ReadUseNumaSetting() {
  RegistryKey key(kVideoSettingsKey, false, platform::KEY_READ | platform::KEY_WOW64_32KEY);
  return key.IsOpen() && key.QueryInt("UseNuma", 0) != 0;
}

IAllocator* SelectAllocatorFor(bool useNuma) {
  unsigned highest = 0;
  if (useNuma && CurrentCpuTopology().highestNode(highest) && highest > 0) return &NUMAAllocator::Instance();
  return &SimpleAllocator::Instance();
}

IAllocator* SelectAllocator() {
  // Every frame asks at its allocation and its release: the setting and the node count are read once.
  static IAllocator* const selected = SelectAllocatorFor(ReadUseNumaSetting());
  return selected;
}

}  // namespace Quilm
