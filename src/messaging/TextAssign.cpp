#include "messaging/TextAssign.h"

#include <functional>

// Out of line on purpose: inlined where the length is known to be short, the copy becomes a string
// instruction that is slow to start.
void AssignText(std::string& to, std::string_view from) {
  const std::less<const char*> before;
  if (!before(from.data(), to.data()) && !before(to.data() + to.size(), from.data())) {
    to.assign(from.data(), from.size());
    return;
  }
  to.clear();
  to.append(from.data(), from.size());
}
