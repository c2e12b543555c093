#pragma once
// Whole-file reads and writes for tests that prepare a file or look at what the code under test wrote.
#include <string>

namespace relio::test {

// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Replaces the file's bytes with `text`.
void WriteFile(const std::string& path, const std::string& text);

}  // namespace relio::test
