#pragma once
// The process's environment variables, read.
#include <optional>
#include <string>

namespace platform {

// The value of the environment variable `name`; nothing when it is not set (an empty value is a value).
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace platform
