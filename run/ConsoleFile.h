#pragma once
// The console's load and save: a text file read into the console in place of its text, and the console's
// text written to a file, as the edit view serialises its text (the bytes as they are, in both directions,
// so a saved console loads back unchanged). Paths come from a person at the terminal: only regular files
// are read or written (a pipe, a terminal or a device is refused at once), a name with a control character
// is refused, and a failure comes back as a reason to report, never as an exception.
#include <string>

#include "ConsoleBuffer.h"

namespace Relio {

class ConsoleFile {
 public:
  // Replaces the console's text with the file's (its newest whole lines within the console's capacity).
  // False with the reason in `error`; the console is then unchanged.
  static bool Load(ConsoleBuffer& console, const std::string& path, std::string& error);
  // Writes the console's text to the file, created or emptied first. False with the reason in `error`.
  static bool Save(const ConsoleBuffer& console, const std::string& path, std::string& error);
};

}  // namespace Relio
