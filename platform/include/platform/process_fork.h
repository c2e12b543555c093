#pragma once
// What a process does when it is forked.

namespace platform {

// Registers `handler` to run in the child of every later fork of this process, on the forking thread,
// before fork returns there; handlers run in the order they were registered. Meant for facts a process
// caches about itself (its id, its threads' ids) that the child must read again. False when the system
// cannot register it.
bool RunInForkedChild(void (*handler)());

}  // namespace platform
