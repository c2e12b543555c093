#pragma once
// Which allocator the media frames take their data from: the NUMA-aware one when the setting "UseNuma"
// asks for it and the machine has more than one NUMA node, else the plain heap allocator.
#include "runtime/IAllocator.h"

namespace Quilm {

// The registry key that holds the media settings ("UseNuma", "WriteRaw").
inline constexpr const char* kVideoSettingsKey = "SOFTWARE\\Qiv\\Vantorel\\Video";

// The process's frame allocator, chosen on the first call: "UseNuma" and the node count (through the CPU
// topology of ThreadCoreBinding.h) are read then only.
IAllocator* SelectAllocator();
// The choice for a given setting: the NUMA allocator when `useNuma` and the highest node number is known
// and above 0.
IAllocator* SelectAllocatorFor(bool useNuma);
// "UseNuma" as a flag: decimal text, missing or empty is 0, non-zero is on.
bool ReadUseNumaSetting();

}  // namespace Quilm
