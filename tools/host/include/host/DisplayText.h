#pragma once
// Text that came from outside the host (a runner's messages, values it reported) as the host prints it: one
// terminal line that the text cannot break, recolour or overwrite. Control characters, which a terminal
// would act on, print escaped; so does the backslash, so that an escape is never taken for the text
// itself. The values the host keeps and passes on stay byte for byte as they came; only the printed form
// is escaped.
//
//   "\n" -> \n   "\r" -> \r   "\t" -> \t   "\\" -> \\   ESC -> \x1b   DEL -> \x7f
//
// Bytes from 0x80 on pass when they form UTF-8 characters at or past U+00A0; the C1 controls (U+0080 to
// U+009F, which some terminals obey) and bytes that are not UTF-8 print as \xHH, one per byte.
#include <string>
#include <string_view>

namespace host {

std::string DisplayText(std::string_view text);

}  // namespace host
