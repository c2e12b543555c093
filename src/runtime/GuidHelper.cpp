/*
 * Makes time-based UUIDs with libuuid as uppercase text; the wide form widens each character.
 */
#include "runtime/GuidHelper.h"

#include <uuid/uuid.h>

namespace qivmisc {

std::string GuidHelper::NewGuidString() {
  uuid_t guid;
  uuid_generate_time(guid);
  // 36 characters plus the terminator.
  char text[37];
  uuid_unparse_upper(guid, text);
  return text;
}

std::wstring GuidHelper::NewGuidStringW() {
  const std::string text = NewGuidString();
  return std::wstring(text.begin(), text.end());
}

}  // namespace qivmisc
