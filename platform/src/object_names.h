#pragma once
// Names that processes share on this machine: the prefix that keeps test runs and demos apart, and the
// encoding of Windows object names into POSIX shared-memory names.
#include <string>

namespace platform::detail {

// VANTOREL_OBJECT_PREFIX, or "vantorel." when unset or empty.
std::string ObjectPrefix();

// "/" + prefix + the encoded name: bytes other than [A-Za-z0-9._-] are written as %XX (upper-case hex), so
// the encoding is injective and keeps case. A long result is cut and completed with a hash of the raw name.
// Empty when the name is longer than 260 bytes. The second form names it below `prefix`.
std::string SharedObjectName(const std::string& name);
std::string SharedObjectName(const std::string& name, const std::string& prefix);

// The name of the lock of the namespace `prefix`: one the encoding never produces for an object ('%' is
// always followed by two upper-case hex digits there).
std::string NamespaceLockName(const std::string& prefix);

}  // namespace platform::detail
