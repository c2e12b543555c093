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
namespace platform::detail {

struct ForkHandler {
  void (*prepare)();  // any of the three may be null
  void (*parent)();
  void (*child)();
};

// False when the system cannot register the layer's handler, or when the layer's fixed room for handlers
// is full.
bool AddForkHandler(const ForkHandler& handler);

}  // namespace platform::detail
