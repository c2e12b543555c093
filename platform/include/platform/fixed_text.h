#pragma once
// Text built in a buffer the caller owns: pieces and numbers are appended, what does not fit is cut, and the
// text always ends in a NUL. Nothing is allocated and no library formatting runs, so a signal handler can
// use it, and so can code that builds a text for every log line.
#include <cstddef>
#include <cstdint>

namespace platform {

class FixedText {
 public:
  // `capacity` counts the terminating NUL; a capacity of 0 leaves `buffer` untouched.
  FixedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) { Terminate(); }

  FixedText& Add(const char* text) {
    while (*text != '\0' && length_ + 1 < capacity_) buffer_[length_++] = *text++;
    Terminate();
    return *this;
  }

  // The decimal digits of `value`, at least `width` of them (zeros in front).
  FixedText& Dec(std::uint64_t value, int width = 0) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count < width) digits[count++] = '0';
    while (count > 0 && length_ + 1 < capacity_) buffer_[length_++] = digits[--count];
    Terminate();
    return *this;
  }

  // A '-' for a negative value, then its decimal digits, at least `width` of them.
  FixedText& SignedDec(std::int64_t value, int width = 0) {
    if (value < 0) Add("-");
    return Dec(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value), width);
  }

  // The `width` lowest hexadecimal digits of `value` (1..16), in lower case.
  FixedText& Hex(std::uint64_t value, int width = 16) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = (width - 1) * 4; shift >= 0 && length_ + 1 < capacity_; shift -= 4) {
      buffer_[length_++] = kDigits[(value >> shift) & 0xF];
    }
    Terminate();
    return *this;
  }

  std::size_t Length() const { return length_; }
  const char* Text() const { return buffer_; }

 private:
  void Terminate() {
    if (capacity_ > 0) buffer_[length_] = '\0';
  }

  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

}  // namespace platform
