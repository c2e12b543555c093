/*
 * Keeps bytes in a vector with separate read and write positions. Appends land at the write
 * position and grow the vector with zeros. Reads advance through readU8. writeBytesAt moves the
 * write position so later bytes overwrite in place, and clear and resize reset both positions to
 * 0. The dump methods print a labelled header and the contents as hex or characters to standard
 * output.
 */
#include "ByteBuffer.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace bb {

ByteBuffer::ByteBuffer(uint32_t capacity) {
  m_bytes.reserve(capacity);
}

ByteBuffer::ByteBuffer(const uint8_t* bytes, uint32_t length) {
  m_bytes.reserve(length);
  // A null source leaves an empty buffer with only the capacity reserved.
  if (bytes != nullptr) {
    appendBytes(bytes, length);
  }
}

void ByteBuffer::appendRaw(const uint8_t* bytes, uint32_t width) {
  // The sum is taken in 64 bits so it cannot wrap: write position 0xFFFFFFF0 plus width 0x20 gives
  // 0x100000010, above UINT32_MAX, which throws before anything changes.
  const uint64_t end = static_cast<uint64_t>(m_writePos) + width;
  if (end > UINT32_MAX) {
    throw std::length_error("ByteBuffer larger than 4 GiB");
  }
  // Growing only past the end lets writes after writeBytesAt overwrite existing bytes without
  // shrinking the buffer.
  if (end > m_bytes.size()) {
    m_bytes.resize(static_cast<size_t>(end), 0);
  }
  std::memcpy(m_bytes.data() + m_writePos, bytes, width);
  m_writePos = static_cast<uint32_t>(end);
}

void ByteBuffer::readBytes(uint8_t* dest, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    dest[i] = readU8();
  }
}

void ByteBuffer::appendBytes(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    appendU8(bytes[i]);
  }
}

void ByteBuffer::appendBuffer(const ByteBuffer& other) {
  appendBytes(other.data(), other.size());
}

void ByteBuffer::writeBytesAt(const uint8_t* bytes, uint32_t length, uint32_t index) {
  m_writePos = index;
  appendBytes(bytes, length);
}

void ByteBuffer::clear() {
  m_bytes.clear();
  m_readPos = 0;
  m_writePos = 0;
}

void ByteBuffer::resize(uint32_t newSize) {
  m_bytes.resize(newSize, 0);
  m_readPos = 0;
  m_writePos = 0;
}

ByteBuffer ByteBuffer::clone() const {
  return ByteBuffer(m_bytes.data(), size());
}

bool ByteBuffer::equals(const ByteBuffer& other) const {
  return m_bytes == other.m_bytes;
}

void ByteBuffer::replace(uint8_t key, uint8_t replacement, uint32_t start, bool firstOnly) {
  for (size_t i = start; i < m_bytes.size(); ++i) {
    // Unless the key is itself 0, a zero byte ends the scan: in {0x41, 0x00, 0x41} with key 0x41,
    // only the first byte is replaced.
    if (key != 0 && m_bytes[i] == 0) {
      return;
    }
    if (m_bytes[i] == key) {
      m_bytes[i] = replacement;
      if (firstOnly) {
        return;
      }
    }
  }
}

void ByteBuffer::printHeader(const char* kind) const {
  std::cout << "ByteBuffer " << m_label << " Length: " << size() << kind << '\n';
}

void ByteBuffer::printHexRow() const {
  for (uint8_t byte : m_bytes) {
    std::printf("0x%02x ", static_cast<unsigned>(byte));
  }
  std::printf("\n");
}

void ByteBuffer::printAsciiRow() const {
  for (uint8_t byte : m_bytes) {
    std::printf("%c ", static_cast<char>(byte));
  }
  std::printf("\n");
}

void ByteBuffer::dumpInfo() const {
  printHeader(". Info Print");
  std::cout.flush();
}

void ByteBuffer::dumpHex() const {
  printHeader(". Hex Print");
  // Flushing between the std::cout header and the printf rows keeps the header first even if the
  // two streams buffer separately.
  std::cout.flush();
  printHexRow();
  std::fflush(stdout);
}

void ByteBuffer::dumpAscii() const {
  printHeader(". ASCII Print");
  std::cout.flush();
  printAsciiRow();
  std::fflush(stdout);
}

void ByteBuffer::dumpAsciiHex() const {
  printHeader(". ASCII & Hex Print");
  std::cout.flush();
  printAsciiRow();
  printHexRow();
  std::fflush(stdout);
}

void ByteBuffer::dumpPositions() const {
  std::cout << "ByteBuffer " << m_label << " Length: " << size() << " Read Pos: " << m_readPos
            << ". Write Pos: " << m_writePos << '\n';
  std::cout.flush();
}

}  // namespace bb
