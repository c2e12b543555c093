#pragma once
// The platform layer's work around a fork, registered with the system as one handler for the whole layer.
//
// The system keeps the handlers of each loaded object (the program, a library) in one list and removes an
// object's handlers when it is finalized, at the program's exit among others. A fork on another thread runs
// the prepare handlers from the end of that list and lets go of the list's lock while each runs; with several
// handlers of one object, the list can shrink under it to fewer entries than the position it reads next,
// and the C library ends the process ("array index ... not less than array length ..."). With a single
// handler per object nothing of the object is left to read once its one handler has run.
//
// Handlers added here run as the system's would: prepare in the reverse order of addition, parent and
// child in the order of addition, on the forking thread. A child handler may call only what is safe in the
// child of a process with several threads.
#include <mutex>

namespace platform::detail {

struct ForkHandler {
  void (*prepare)();  // any of the four may be null
  void (*parent)();
  void (*child)();
  // Locked after `prepare` and let go after `parent` and `child`: no other thread holds it across the fork,
  // so the child finds it free and whatever it guards whole, and the parent and child steps run under it.
  std::mutex* held = nullptr;
};

// False when the system cannot register the layer's handler, or when the layer's fixed room for handlers
// is full.
bool AddForkHandler(const ForkHandler& handler);

// A lock of the layer held across every fork, so that a child forked while another thread held it does not
// wait for it for good. `mutex` must outlive the process's last fork.
inline bool HoldAcrossForks(std::mutex& mutex) {
  return AddForkHandler({nullptr, nullptr, nullptr, &mutex});
}

// A process-wide table of the layer whose lock, the member `Lock`, is held across every fork. Made at its
// first call and never destroyed, since threads may still use it during the process's exit. Its first call
// belongs where the library is loaded, before any thread can fork: a child forked while another thread
// made it would wait on the one-time guard for good.
template <class Table, std::mutex Table::*Lock>
Table& TableHeldAcrossForks() {
  static Table* const table = [] {
    auto* made = new Table;
    HoldAcrossForks(made->*Lock);
    return made;
  }();
  return *table;
}

}  // namespace platform::detail
