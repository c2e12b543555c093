/*
 * Matches an asked contract name against a supported list. An exact name matches, and so does an
 * older QIV8:: name for its Tarvik2:: counterpart. LookupContract returns self on the first match;
 * otherwise, or for a null name, it returns null.
 */
#include "messaging/ContractName.h"

#include <string_view>

namespace Quilm {

bool ContractNameMatches(const char* asked, const char* supported) {
  if (asked == nullptr || supported == nullptr) return false;
  const std::string_view a(asked);
  const std::string_view s(supported);
  if (a == s) return true;
  constexpr std::string_view kOld = "QIV8::";
  constexpr std::string_view kNew = "Tarvik2::";
  // For example, "QIV8::IAudioBuffer" matches a supported "Tarvik2::IAudioBuffer", but not the
  // reverse.
  return a.starts_with(kOld) && s.starts_with(kNew) && a.substr(kOld.size()) == s.substr(kNew.size());
}

Tarvik2::IContract* LookupContract(Tarvik2::IContract* self, const char* asked,
                                   std::initializer_list<const char*> supported) {
  for (const char* name : supported) {
    if (ContractNameMatches(asked, name)) return self;
  }
  return nullptr;
}

}  // namespace Quilm
