/*
 * Registers handler in the third fork-handler slot and leaves the first two empty.
 */
#include <platform/process_fork.h>

#include "fork_handlers.h"

namespace platform {

bool RunInForkedChild(void (*handler)()) {
  return detail::AddForkHandler({nullptr, nullptr, handler});
}

}  // namespace platform
