#pragma once
// A growable byte array with independent read and write positions, in which every command is built and
// every input report unpacked. Values are little-endian and unaligned. A relative write inside the content
// overwrites; one past the end grows the content to write position + width, zero-filling any gap. A
// relative read that does not fit returns 0 and still advances. Every access is bounds-checked, including
// positions near 2^32. Not thread-safe: one owner at a time.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bb {

class ByteBuffer {
 public:
  explicit ByteBuffer(uint32_t capacity = 0);
  // Appends `length` bytes from `bytes`; empty (with room for `length`) when `bytes` is null.
  ByteBuffer(const uint8_t* bytes, uint32_t length);

  uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
  // size - read position as unsigned 32-bit arithmetic: wraps once the read position is past the end.
  uint32_t remaining() const { return size() - m_readPos; }
  const uint8_t* data() const { return m_bytes.data(); }
  uint8_t* data() { return m_bytes.data(); }
  uint32_t readPosition() const { return m_readPos; }
  uint32_t writePosition() const { return m_writePos; }

  // Relative reads: 0 when the value does not fit; the read position advances by the width either way.
  uint8_t readU8() { return readRelative<uint8_t>(); }
  uint16_t readU16() { return readRelative<uint16_t>(); }
  uint32_t readU32() { return readRelative<uint32_t>(); }
  uint64_t readU64() { return readRelative<uint64_t>(); }
  float readF32() { return readRelative<float>(); }
  double readF64() { return readRelative<double>(); }
  char readChar() { return readRelative<char>(); }
  uint8_t peekU8() const { return readAbsolute<uint8_t>(m_readPos); }
  void readBytes(uint8_t* dest, uint32_t length);

  // Absolute reads: 0 when the value does not fit; the read position is not touched.
  uint8_t readU8At(uint32_t index) const { return readAbsolute<uint8_t>(index); }
  char readCharAt(uint32_t index) const { return readAbsolute<char>(index); }
  uint16_t readU16At(uint32_t index) const { return readAbsolute<uint16_t>(index); }
  uint32_t readU32At(uint32_t index) const { return readAbsolute<uint32_t>(index); }
  uint64_t readU64At(uint32_t index) const { return readAbsolute<uint64_t>(index); }
  float readF32At(uint32_t index) const { return readAbsolute<float>(index); }
  double readF64At(uint32_t index) const { return readAbsolute<double>(index); }

  // Relative writes at the write position, growing the content when needed.
  void appendU8(uint8_t value) { appendValue(value); }
  void appendU16(uint16_t value) { appendValue(value); }
  void appendU32(uint32_t value) { appendValue(value); }
  void appendU64(uint64_t value) { appendValue(value); }
  void appendF32(float value) { appendValue(value); }
  void appendF64(double value) { appendValue(value); }
  void appendChar(char value) { appendValue(value); }
  void appendBytes(const uint8_t* bytes, uint32_t length);
  void appendBuffer(const ByteBuffer& other);

  // Absolute writes: only when index + width lies within the content, then the write position moves to
  // index + width; otherwise nothing happens.
  void writeU8At(uint8_t value, uint32_t index) { writeAbsolute(value, index); }
  void writeCharAt(char value, uint32_t index) { writeAbsolute(value, index); }
  void writeU16At(uint16_t value, uint32_t index) { writeAbsolute(value, index); }
  void writeU32At(uint32_t value, uint32_t index) { writeAbsolute(value, index); }
  void writeU64At(uint64_t value, uint32_t index) { writeAbsolute(value, index); }
  void writeF32At(float value, uint32_t index) { writeAbsolute(value, index); }
  void writeF64At(double value, uint32_t index) { writeAbsolute(value, index); }
  // Moves the write position to `index`, then appends.
  void writeBytesAt(const uint8_t* bytes, uint32_t length, uint32_t index);

  void clear();
  void resize(uint32_t newSize);
  ByteBuffer clone() const;
  bool equals(const ByteBuffer& other) const;
  // From `start` to the end, bytes equal to `key` become `replacement`; a non-zero key stops the walk at
  // the first zero byte; `firstOnly` stops it after the first replacement.
  void replace(uint8_t key, uint8_t replacement, uint32_t start, bool firstOnly);

  const std::string& label() const { return m_label; }
  void setLabel(const std::string& text) { m_label = text; }

  // Dumps to standard output.
  void dumpInfo() const;
  void dumpHex() const;
  void dumpAscii() const;
  void dumpAsciiHex() const;
  void dumpPositions() const;

 private:
  bool fits(uint32_t index, uint32_t width) const { return index <= size() && size() - index >= width; }

  template <typename T>
  T readAbsolute(uint32_t index) const;
  template <typename T>
  T readRelative();
  template <typename T>
  void appendValue(T value);
  template <typename T>
  void writeAbsolute(T value, uint32_t index);

  void appendRaw(const uint8_t* bytes, uint32_t width);
  void printHeader(const char* kind) const;
  void printHexRow() const;
  void printAsciiRow() const;

  uint32_t m_writePos = 0;
  uint32_t m_readPos = 0;
  std::vector<uint8_t> m_bytes;
  std::string m_label;
};

template <typename T>
inline T ByteBuffer::readAbsolute(uint32_t index) const {
  T value{};
  if (fits(index, sizeof(T))) {
    std::memcpy(&value, m_bytes.data() + index, sizeof(T));
  }
  return value;
}

template <typename T>
inline T ByteBuffer::readRelative() {
  const T value = readAbsolute<T>(m_readPos);
  m_readPos += sizeof(T);
  return value;
}

template <typename T>
inline void ByteBuffer::appendValue(T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  appendRaw(raw, sizeof(T));
}

template <typename T>
inline void ByteBuffer::writeAbsolute(T value, uint32_t index) {
  if (!fits(index, sizeof(T))) {
    return;
  }
  std::memcpy(m_bytes.data() + index, &value, sizeof(T));
  m_writePos = index + static_cast<uint32_t>(sizeof(T));
}

}  // namespace bb
