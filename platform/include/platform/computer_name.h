#pragma once
// The computer's name as the system gives it (the host name, unchanged: no case change, no cut at ".").
// VANTOREL_COMPUTER_NAME, when set (also to ""), takes its place for tests.
#include <cstddef>
#include <string>

namespace platform {

// Stores the name into `name` and answers true when it fits `room` characters; false (errno set, `name`
// empty) when the system cannot give it or it is longer.
bool GetComputerNameA(std::string& name, std::size_t room);

}  // namespace platform
