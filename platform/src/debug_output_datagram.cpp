/*
 * Builds and parses the debugger-output datagram. EncodeDebugLossNotice reuses EncodeDebugDatagram
 * with no text and appends the mark byte, and DecodeDebugDatagram undoes both.
 */
#include "debug_output_datagram.h"

#include <algorithm>

namespace platform::detail {

std::string EncodeDebugDatagram(std::string_view text, std::uint64_t sequence, std::size_t maxBytes) {
  // Room left for text after the NUL and the number: maxBytes 20 gives 11, so a 15-character text
  // is cut to 11 and the datagram is 20 bytes. At maxBytes 9 or less the room is 0 and the result
  // is still 9 bytes.
  const std::size_t room = maxBytes > kDebugSequenceBytes + 1 ? maxBytes - kDebugSequenceBytes - 1 : 0;
  std::string datagram(text.substr(0, std::min(text.size(), room)));
  datagram.push_back('\0');
  for (std::size_t i = 0; i < kDebugSequenceBytes; ++i) {
    datagram.push_back(static_cast<char>((sequence >> (8 * i)) & 0xFF));
  }
  return datagram;
}

namespace {

constexpr char kLossNoticeMark = 1;

}  // namespace

std::string EncodeDebugLossNotice(std::uint64_t sequence) {
  std::string notice = EncodeDebugDatagram({}, sequence, kDebugSequenceBytes + 1);
  notice.push_back(kLossNoticeMark);
  return notice;
}

void DecodeDebugDatagram(std::string_view datagram, std::string& text, std::uint64_t& sequence,
                         bool& notice) {
  sequence = 0;
  notice = false;
  const std::size_t end = datagram.find('\0');
  if (end == std::string_view::npos) {
    text.assign(datagram);
    return;
  }
  text.assign(datagram.substr(0, end));
  std::string_view number = datagram.substr(end + 1);
  // Only an empty text followed by nine bytes ending in the mark is a notice; a text datagram has
  // eight number bytes and never matches.
  if (end == 0 && number.size() == kDebugSequenceBytes + 1 && number.back() == kLossNoticeMark) {
    notice = true;
    number.remove_suffix(1);
  }
  // Any other length leaves sequence at 0.
  if (number.size() != kDebugSequenceBytes) return;
  for (std::size_t i = 0; i < kDebugSequenceBytes; ++i) {
    sequence |= static_cast<std::uint64_t>(static_cast<unsigned char>(number[i])) << (8 * i);
  }
}

}  // namespace platform::detail
