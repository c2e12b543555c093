#pragma once
// Facts about the machine, its system and the running user, as the log's start-up header reports them.
#include <cstdint>
#include <string>

namespace platform {

struct SystemFacts {
  std::string kernelName;     // "Linux"
  std::string kernelRelease;  // "6.1.0-18-amd64"
  std::string kernelVersion;  // the kernel's build text ("#1 SMP PREEMPT_DYNAMIC ...")
  std::string machine;        // the hardware name: "x86_64", "aarch64", ...
  // The distribution's os-release values PRETTY_NAME, VERSION_ID and VARIANT_ID, quotes removed; "" when
  // missing.
  std::string distributionName;
  std::string distributionVersion;
  std::string distributionVariant;
  unsigned long processorMHz = 0;  // the first processor's clock; 0 when the system does not tell it
  std::uint64_t memoryBytes = 0;   // physical memory; 0 when unknown
};

// Gathers the facts; any the system does not give stays empty (or 0).
SystemFacts GetSystemFacts();

// The name of the process's effective user; "" when the user database has no entry for it.
std::string GetEffectiveUserName();

}  // namespace platform
