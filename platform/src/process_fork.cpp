#include <platform/process_fork.h>

#include <pthread.h>

namespace platform {

bool RunInForkedChild(void (*handler)()) {
  return ::pthread_atfork(nullptr, nullptr, handler) == 0;
}

}  // namespace platform
