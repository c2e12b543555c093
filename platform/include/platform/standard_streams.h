#pragma once
// The process's standard input and output as descriptors, and whether a descriptor is a terminal (someone
// there to read a question and type an answer).

namespace platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Whether `fd` is open on a terminal.
bool IsTerminal(int fd);

}  // namespace platform
