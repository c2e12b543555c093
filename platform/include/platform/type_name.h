#pragma once
// The readable name of a C++ type, as written in the source ("QivLog::LogWriter").
#include <string>
#include <typeinfo>

namespace platform {

// The demangled name of `type`; the compiler's own name when it cannot be demangled.
std::string DemangledTypeName(const std::type_info& type);

}  // namespace platform
