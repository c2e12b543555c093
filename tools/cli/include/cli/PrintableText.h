#pragma once
// The pieces the tools share to print text that came from outside (a runner's messages, a sender's
// debugger output) so that a terminal cannot act on it: which bytes form a printable UTF-8 character, and
// the escaped form of any other byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The length of the UTF-8 character at `at` when it is well formed and printable (U+00A0 or above, not a
// surrogate, at most U+10FFFF); 0 otherwise, also for the C1 controls (U+0080 to U+009F), which some
// terminals obey.
std::size_t PrintableCharacterLength(std::string_view text, std::size_t at);

// Appends `byte` as \xHH (two lower-case hexadecimal digits).
void AppendHexEscape(unsigned char byte, std::string& out);

}  // namespace cli
