#pragma once
// Interface names of the contract lookup.
#include <initializer_list>

#include "messaging/MultimediaInterfaces.h"

namespace Quilm {

// Whether the `asked` name matches the `supported` one: equal, or "QIV8::" + X asked where "Tarvik2::" + X
// is supported.
bool ContractNameMatches(const char* asked, const char* supported);
// `self` when one of `supported` matches `asked`, else null.
Tarvik2::IContract* LookupContract(Tarvik2::IContract* self, const char* asked,
                                   std::initializer_list<const char*> supported);

}  // namespace Quilm
