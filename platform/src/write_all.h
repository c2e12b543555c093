#pragma once
// Writing a whole buffer to a descriptor, as every file of this layer does.
#include <cstddef>

namespace platform::detail {

// Writes all `size` bytes to `fd`, going on after a short or interrupted write. False with errno set when a
// write fails (EIO for a write that takes nothing); what was written before stays. Async-signal-safe.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace platform::detail
