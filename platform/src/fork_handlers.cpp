#include "fork_handlers.h"

#include <pthread.h>

#include <cstddef>

namespace platform::detail {
namespace {

// A fixed room, so that nothing is allocated and the child's walk over it is safe. The layer adds a handful.
constexpr std::size_t kRoom = 32;

// Constant-initialized, so that handlers added by other files' initializers find it ready.
struct Handlers {
  std::mutex mutex;  // held from the prepare step to the end of the fork: the list cannot change meanwhile
  ForkHandler list[kRoom]{};
  std::size_t count = 0;
  bool registered = false;
};
constinit Handlers g_handlers;

void Prepare() {
  g_handlers.mutex.lock();
  for (std::size_t i = g_handlers.count; i > 0; --i) {
    const ForkHandler& handler = g_handlers.list[i - 1];
    if (handler.prepare != nullptr) handler.prepare();
    if (handler.held != nullptr) handler.held->lock();
  }
}

// The post-fork step of each handler: `step` (its parent or child part), then its lock let go.
void AfterFork(void (*ForkHandler::*step)()) {
  for (std::size_t i = 0; i < g_handlers.count; ++i) {
    const ForkHandler& handler = g_handlers.list[i];
    if (handler.*step != nullptr) (handler.*step)();
    if (handler.held != nullptr) handler.held->unlock();
  }
  g_handlers.mutex.unlock();
}

void InParent() {
  AfterFork(&ForkHandler::parent);
}

void InChild() {
  AfterFork(&ForkHandler::child);
}

}  // namespace

bool AddForkHandler(const ForkHandler& handler) {
  std::lock_guard<std::mutex> lock(g_handlers.mutex);
  if (g_handlers.count == kRoom) return false;
  if (!g_handlers.registered) {
    if (::pthread_atfork(&Prepare, &InParent, &InChild) != 0) return false;
    g_handlers.registered = true;
  }
  g_handlers.list[g_handlers.count++] = handler;
  return true;
}

}  // namespace platform::detail
