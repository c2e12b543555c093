#pragma once
// This computer's name: the host name up to its first '.', as the system reports it; empty on failure.
#include <string>

namespace platform {

std::string GetComputerName();

}  // namespace platform
