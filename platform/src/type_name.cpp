/*
 * Turns a type_info's mangled name into a readable one through the ABI demangler, keeping the raw
 * name when demangling fails.
 */
#include <platform/type_name.h>

#include <cxxabi.h>

#include <cstdlib>

namespace platform {

std::string DemangledTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace platform
