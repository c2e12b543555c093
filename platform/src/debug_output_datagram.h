#pragma once
// The datagram a debugger-output text travels in: the text, a NUL, then the sender's running number of the
// text as 8 bytes, least significant first. A text never holds a NUL (it is a C string), so the first NUL
// ends it; a datagram without the number (from a sender that adds none) is all text, number 0.
//
// A loss notice is a datagram without text: a NUL, the number of the sender's last text so far, then the
// byte 1. It tells a viewer that every text up to that number was sent, so those it did not get were lost.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::detail {

constexpr std::size_t kDebugSequenceBytes = 8;

// The datagram for `text` numbered `sequence`, the text cut so that the whole stays within `maxBytes`.
std::string EncodeDebugDatagram(std::string_view text, std::uint64_t sequence, std::size_t maxBytes);

// The loss notice for the texts up to `sequence`.
std::string EncodeDebugLossNotice(std::uint64_t sequence);

// Splits a received datagram into its text and its number; `notice` tells a loss notice (text empty).
void DecodeDebugDatagram(std::string_view datagram, std::string& text, std::uint64_t& sequence, bool& notice);

}  // namespace platform::detail
