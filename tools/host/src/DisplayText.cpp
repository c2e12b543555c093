/*
 * Escapes text for one-line display: printable ASCII is kept, newline, return and tab become
 * backslash escapes, printable multi-byte sequences measured by cli::PrintableCharacterLength are
 * copied whole, and any other byte is hex-escaped.
 */
#include "host/DisplayText.h"

#include "cli/PrintableText.h"

namespace host {

std::string DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7f) {
      // Doubled so that a literal backslash followed by n in the input cannot be read as an
      // escaped newline.
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++at;
    } else if (c == '\n') {
      out += "\\n";
      ++at;
    } else if (c == '\r') {
      out += "\\r";
      ++at;
    } else if (c == '\t') {
      out += "\\t";
      ++at;
    } else if (const std::size_t length = c >= 0x80 ? cli::PrintableCharacterLength(text, at) : 0;
               length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      cli::AppendHexEscape(c, out);
      ++at;
    }
  }
  return out;
}

}  // namespace host
