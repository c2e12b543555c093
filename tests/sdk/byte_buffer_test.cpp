// The byte buffer: little-endian values, independent positions, and bounds-checked access everywhere,
// including positions next to 2^32.
#include "ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Copies size() bytes from data(): the whole content, whatever the read position is.
std::vector<uint8_t> Bytes(const bb::ByteBuffer& buffer) {
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// Byte i is 0xA0 + i, so any byte shows its own index; for example, Filled(4) is A0 A1 A2 A3. The
// value wraps once past 0x5F.
bb::ByteBuffer Filled(uint32_t size) {
  bb::ByteBuffer buffer;
  for (uint32_t i = 0; i < size; ++i) {
    buffer.appendU8(static_cast<uint8_t>(0xA0 + i));
  }
  return buffer;
}

TEST(SdkByteBufferTest, AppendsLittleEndianValuesWithoutGaps) {
  // The constructor argument does not cap the content: 16 bytes are appended below and all of them
  // are kept.
  bb::ByteBuffer buffer(4);
  buffer.appendU8(0x01);
  buffer.appendU16(0x0302);
  buffer.appendU32(0x07060504);
  buffer.appendU64(0x0F0E0D0C0B0A0908ull);
  buffer.appendChar('A');
  // Each value is stored lowest byte first, so 0x0302 lands as 02 03 and the bytes read 1 through
  // 15 in order.
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 'A'}));
  EXPECT_EQ(buffer.writePosition(), 16u);

  // Reading starts at position 0, whatever the write position (here 16) is.
  EXPECT_EQ(buffer.readU8(), 0x01);
  EXPECT_EQ(buffer.readU16(), 0x0302);
  EXPECT_EQ(buffer.readU32(), 0x07060504u);
  EXPECT_EQ(buffer.readU64(), 0x0F0E0D0C0B0A0908ull);
  EXPECT_EQ(buffer.readChar(), 'A');
  EXPECT_EQ(buffer.remaining(), 0u);
}

TEST(SdkByteBufferTest, FloatsRoundTrip) {
  bb::ByteBuffer buffer;
  buffer.appendF32(1.5f);
  buffer.appendF64(-2.25);
  EXPECT_EQ(buffer.readF32(), 1.5f);
  EXPECT_EQ(buffer.readF64(), -2.25);
  EXPECT_EQ(buffer.readF32At(0), 1.5f);
  EXPECT_EQ(buffer.readF64At(4), -2.25);
}

TEST(SdkByteBufferTest, ShortRelativeReadReturnsZeroAdvancesAndNeverReadsPastTheEnd) {
  bb::ByteBuffer buffer = Filled(5);
  EXPECT_EQ(buffer.readU16(), 0xA1A0);
  EXPECT_EQ(buffer.remaining(), 3u);

  // A read wider than what is left returns 0 but still advances by 4. The position goes from 2 to
  // 6, past the size of 5, so remaining() is 5 - 6, which wraps in 32 bits.
  EXPECT_EQ(buffer.readU32(), 0u);  // 3 bytes left: too short
  EXPECT_EQ(buffer.readPosition(), 6u);
  EXPECT_EQ(buffer.remaining(), UINT32_MAX);  // wraps as unsigned arithmetic does

  // A caller that trusts the wrapped remaining() still gets zeros, not bytes from past the content.
  EXPECT_EQ(buffer.readU32(), 0u);
  // The peek and the byte copy also give zeros, overwriting the 9s in dest, once the position is
  // past the end.
  EXPECT_EQ(buffer.readU8(), 0u);
  EXPECT_EQ(buffer.peekU8(), 0u);
  uint8_t dest[3] = {9, 9, 9};
  buffer.readBytes(dest, 3);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(SdkByteBufferTest, AbsoluteAccessIsBoundsChecked) {
  struct Case {
    const char* name;
    uint32_t index;
    bool fits;
  };
  // On an 8-byte buffer, for 4-byte values.
  const Case cases[] = {
      {"first", 0, true},
      {"last that fits", 4, true},
      {"one past", 5, false},
      {"size - 2", 6, false},
      {"at size", 8, false},
      {"index + width wraps to 2", 0xFFFFFFFE, false},
      {"index + width wraps to 3", 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer for each case, so a write in one case cannot leak into the next.
    bb::ByteBuffer buffer = Filled(8);
    const std::vector<uint8_t> before = Bytes(buffer);
    uint32_t expectedRead = 0;
    if (c.fits) {
      for (uint32_t i = 0; i < 4; ++i) {
        // Builds the expected value from the fill pattern: index 4 gives bytes A4 A5 A6 A7, which
        // read as 0xA7A6A5A4.
        expectedRead |= static_cast<uint32_t>(0xA0 + c.index + i) << (8 * i);
      }
    }
    EXPECT_EQ(buffer.readU32At(c.index), expectedRead);

    // A fitting write moves the write position to index + 4 (for example, 4 gives 8). A refused
    // write changes no byte, no position and not the size. For 0xFFFFFFFE, index + 4 wraps to 2,
    // yet the write must still be refused.
    buffer.writeU32At(0x11223344, c.index);
    if (c.fits) {
      EXPECT_EQ(buffer.readU32At(c.index), 0x11223344u);
      EXPECT_EQ(buffer.writePosition(), c.index + 4);
    } else {
      EXPECT_EQ(Bytes(buffer), before);
      EXPECT_EQ(buffer.writePosition(), 8u);
      EXPECT_EQ(buffer.readU32At(c.index), 0u);
    }
    EXPECT_EQ(buffer.size(), 8u);
  }
}

// A value fits only if index + width is at most 8: U16 at 6 fits but at 7 does not, and U64 fits
// only at 0.
TEST(SdkByteBufferTest, AbsoluteReadsOfEveryWidthAtTheEnd) {
  const bb::ByteBuffer buffer = Filled(8);
  EXPECT_EQ(buffer.readU8At(7), 0xA7);
  EXPECT_EQ(buffer.readU8At(8), 0);
  EXPECT_EQ(buffer.readCharAt(8), 0);
  EXPECT_EQ(buffer.readU16At(6), 0xA7A6);
  EXPECT_EQ(buffer.readU16At(7), 0);
  EXPECT_EQ(buffer.readU64At(0), 0xA7A6A5A4A3A2A1A0ull);
  EXPECT_EQ(buffer.readU64At(1), 0u);
  EXPECT_EQ(buffer.readF64At(1), 0.0);
  // 0xFFFFFFFF + 1 wraps to 0, and the read must still return 0 and not byte 0.
  EXPECT_EQ(buffer.readU8At(0xFFFFFFFF), 0);
}

TEST(SdkByteBufferTest, RelativeWriteInsideOverwritesAndPastTheEndZeroFillsTheGap) {
  bb::ByteBuffer buffer = Filled(4);
  // The append after it writes at index 1 and overwrites 0xA1, so the size stays 4.
  buffer.writeU8At(0x55, 0);  // moves the write position to 1
  buffer.appendU8(0x66);
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0x55, 0x66, 0xA2, 0xA3}));

  const uint8_t tail[] = {0x77, 0x88};
  // Writing at 6 on a 4-byte buffer grows it to 8, fills indices 4 and 5 with zeros and leaves the
  // write position at the new end.
  buffer.writeBytesAt(tail, 2, 6);
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0x55, 0x66, 0xA2, 0xA3, 0, 0, 0x77, 0x88}));
  EXPECT_EQ(buffer.writePosition(), 8u);
}

TEST(SdkByteBufferTest, ConstructionFromBytes) {
  const uint8_t bytes[] = {1, 2, 3};
  const bb::ByteBuffer copy(bytes, 3);
  EXPECT_EQ(Bytes(copy), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(copy.writePosition(), 3u);
  EXPECT_EQ(copy.readPosition(), 0u);

  // A null source with a non-zero length gives an empty buffer.
  const bb::ByteBuffer fromNull(nullptr, 5);
  EXPECT_EQ(fromNull.size(), 0u);
  EXPECT_EQ(fromNull.remaining(), 0u);
}

TEST(SdkByteBufferTest, ClearResizeCloneAndEquals) {
  bb::ByteBuffer buffer = Filled(4);
  buffer.setLabel("cmd");
  buffer.readU16();

  // clone copies only the content: the read position is back at 0 and the label is empty. equals
  // still holds, so it ignores both.
  bb::ByteBuffer copy = buffer.clone();
  EXPECT_TRUE(copy.equals(buffer));
  EXPECT_EQ(copy.readPosition(), 0u);
  EXPECT_EQ(copy.label(), "");
  // Changing the clone leaves the original unchanged, so the clone does not share storage with it.
  copy.writeU8At(0, 0);
  EXPECT_FALSE(copy.equals(buffer));

  // Growing pads with zeros and resets both positions to 0.
  buffer.resize(6);
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0, 0}));
  EXPECT_EQ(buffer.readPosition(), 0u);
  EXPECT_EQ(buffer.writePosition(), 0u);

  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.writePosition(), 0u);
}

TEST(SdkByteBufferTest, Replace) {
  struct Case {
    const char* name;
    uint8_t key;
    uint8_t replacement;
    uint32_t start;
    bool firstOnly;
    std::vector<uint8_t> expected;
  };
  const std::vector<uint8_t> content = {7, 1, 7, 0, 7, 0};
  // A non-zero key stops at the first zero byte at or after start, so the 7 at index 4 is never
  // reached. With key 0 the zeros themselves are replaced and the walk reaches the end.
  const Case cases[] = {
      {"every key up to the first zero", 7, 9, 0, false, {9, 1, 9, 0, 7, 0}},
      {"first only", 7, 9, 0, true, {9, 1, 7, 0, 7, 0}},
      {"from start", 7, 9, 1, false, {7, 1, 9, 0, 7, 0}},
      {"zero key walks to the end", 0, 5, 0, false, {7, 1, 7, 5, 7, 5}},
      {"start past the end", 7, 9, 100, false, {7, 1, 7, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bb::ByteBuffer buffer(content.data(), static_cast<uint32_t>(content.size()));
    buffer.replace(c.key, c.replacement, c.start, c.firstOnly);
    EXPECT_EQ(Bytes(buffer), c.expected);
  }
}

TEST(SdkByteBufferTest, AppendBufferCopiesTheWholeOtherBuffer) {
  bb::ByteBuffer other = Filled(3);
  // The read position of the other buffer does not matter: appendBuffer copies from its index 0.
  other.readU8();
  bb::ByteBuffer buffer;
  buffer.appendU8(1);
  buffer.appendBuffer(other);
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 0xA0, 0xA1, 0xA2}));
}

TEST(SdkByteBufferTest, Dumps) {
  const uint8_t bytes[] = {'h', 'i'};
  bb::ByteBuffer buffer(bytes, 2);
  buffer.setLabel("rx");
  // Moves the read position to 1, which only dumpPositions prints.
  buffer.readU8();

  struct Case {
    // A pointer to a const member function, so every dump runs on the same buffer.
    void (bb::ByteBuffer::*dump)() const;
    std::string expected;
  };
  const Case cases[] = {
      {&bb::ByteBuffer::dumpInfo, "ByteBuffer rx Length: 2. Info Print\n"},
      {&bb::ByteBuffer::dumpHex, "ByteBuffer rx Length: 2. Hex Print\n0x68 0x69 \n"},
      {&bb::ByteBuffer::dumpAscii, "ByteBuffer rx Length: 2. ASCII Print\nh i \n"},
      {&bb::ByteBuffer::dumpAsciiHex, "ByteBuffer rx Length: 2. ASCII & Hex Print\nh i \n0x68 0x69 \n"},
      {&bb::ByteBuffer::dumpPositions, "ByteBuffer rx Length: 2 Read Pos: 1. Write Pos: 2\n"},
  };
  for (const Case& c : cases) {
    // The dumps print to stdout and return nothing, so their output is captured and compared.
    testing::internal::CaptureStdout();
    (buffer.*c.dump)();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
  }
}

}  // namespace
