// Compressed bytes and the compressed message form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>

#include "messaging/Compression.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "stream_support.h"

namespace {

using platform::ArchiveError;
using namespace streamtest;

// Runs CompressBytes over the whole input and returns whatever the output vector holds afterwards,
// so the stray first byte would show up in every test below if it were kept.
Bytes Compressed(const Bytes& input) {
  Bytes out{0xEE};  // replaced, not appended to
  CompressBytes(input.data(), input.size(), out);
  return out;
}

// Builds deterministic text of `size` bytes from the 20 letters 'a' to 't', using a linear
// congruential generator seeded at 1. The small alphabet keeps the bytes compressible without
// being one repeated byte.
Bytes PseudoText(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 1;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Takes the bits from 16 upward, since the low bits of a generator of this form repeat with
    // short periods.
    byte = static_cast<std::uint8_t>('a' + (state >> 16) % 20);
  }
  return bytes;
}

// Sizes run from the empty input to 300000 bytes. Each input packs to a zlib stream whose two
// header bytes are checked, then inflates back with the bound set to exactly the input size.
TEST(Compression, BytesRoundTripAcrossOutputBlocks) {
  for (std::size_t size : {0u, 1u, 131072u, 300000u}) {
    const Bytes input = PseudoText(size);
    const Bytes packed = Compressed(input);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA);  // level 9
    // The output starts non-empty, so the comparison below shows that DecompressBytes replaces its
    // contents.
    Bytes output{1, 2, 3};
    ASSERT_EQ(DecompressBytes(packed.data(), packed.size(), output, size), InflateResult::ok) << size;
    EXPECT_EQ(output, input) << size;
  }
}

TEST(Compression, DamagedOrOversizedInputIsRefused) {
  const Bytes input = PseudoText(2000);
  const Bytes packed = Compressed(input);
  // Changes a byte in the middle of the deflate data. The last byte changed below belongs to the
  // stream's trailing Adler-32 checksum.
  Bytes flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  Bytes badChecksum = packed;
  badChecksum.back() ^= 0x01;
  struct Case {
    const char* what;
    Bytes bytes;
    std::size_t maxOutput;
    InflateResult result;
  };
  // The bound is inclusive: 2000 bytes of output pass at 2000 and are refused at 1999. A 10 MiB
  // run of zeros packs small but is refused at a 1 MiB bound. Bytes after a complete stream count
  // as corrupt.
  const Case cases[] = {
      {"exact bound", packed, 2000, InflateResult::ok},
      {"no bound", packed, SIZE_MAX, InflateResult::ok},
      {"one byte over the bound", packed, 1999, InflateResult::tooLarge},
      {"bomb", Compressed(Bytes(10 << 20, 0)), 1 << 20, InflateResult::tooLarge},
      {"ends early", Bytes(packed.begin(), packed.end() - 5), 1 << 20, InflateResult::corrupt},
      {"trailing bytes", Concat({packed, Hex("00")}), 1 << 20, InflateResult::corrupt},
      {"damaged data", flipped, 1 << 20, InflateResult::corrupt},
      {"damaged checksum", badChecksum, 1 << 20, InflateResult::corrupt},
      {"not a zlib stream", TextBytes("plain text"), 1 << 20, InflateResult::corrupt},
      {"empty", Bytes(), 1 << 20, InflateResult::corrupt},
  };
  for (const Case& c : cases) {
    Bytes output;
    EXPECT_EQ(DecompressBytes(c.bytes.data(), c.bytes.size(), output, c.maxOutput), c.result) << c.what;
    // A refused input must leave the output empty, so a caller never sees a partial inflation.
    if (c.result != InflateResult::ok) {
      EXPECT_TRUE(output.empty()) << c.what;
    }
  }
}

const Bytes kCompressedMsg = Hex(
    "FF FF 01 00 03 00 4D 73 67 07 7A 69 70 5F 6D 73 67 13 00 00 00 78 DA 73 AC 31 AC F1 F7 AB C9 B6 29 B3 03"
    "00 17 3A 03 DF");

// Reading inflates the body and parses it as message text, so ToString gives back the text that
// was compressed.
TEST(Compression, CompressedBodyIsReadAsItsText) {
  const ObjectPtr read = Decode(kCompressedMsg);
  const Msg* msg = AsMsg(read.get());
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->ToString(), "A|1|ON|k<v>");
}

// The bytes after the header of a written message: "zip_msg", u32 n, then n bytes inflating to `text`.
void ExpectCompressedForm(const Bytes& bytes, std::size_t headerSize, const std::string& text) {
  const Bytes marker = Hex("07 7A 69 70 5F 6D 73 67");
  // The bytes must hold the header, the marker, the four length bytes and at least one byte of
  // compressed data.
  ASSERT_GT(bytes.size(), headerSize + marker.size() + 4);
  ASSERT_TRUE(std::equal(marker.begin(), marker.end(), bytes.begin() + static_cast<long>(headerSize)));
  const std::size_t at = headerSize + marker.size();
  // The length is read little-endian, so 13 00 00 00 gives n = 19. The top byte is widened before
  // the shift by 24, so that a high bit does not shift into the sign of an int.
  const std::uint32_t n =
      bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  // Nothing may follow the n compressed bytes.
  ASSERT_EQ(bytes.size(), at + 4 + n);
  Bytes inflated;
  ASSERT_EQ(DecompressBytes(bytes.data() + at + 4, n, inflated, 1 << 20), InflateResult::ok);
  EXPECT_EQ(std::string(inflated.begin(), inflated.end()), text);
}

// 2 + 2 + 2 + 5 = 11. At this offset a plain body holds the length of its type name, while a
// compressed one holds 7, the length of the marker.
constexpr std::size_t kEventHeader = 11;  // FF FF, schema, length, "Event"

TEST(Compression, WriterCompressesOnlyWhenAllowedSavingAndSafe) {
  Event small("A", "1", "ON");
  Event large("SENSOR", "12", "CHANGE");
  for (int i = 0; i < 40; ++i) {
    large.SetParam("param" + std::to_string(i), "value");
  }
  ASSERT_GE(large.ToString().size(), 500u);
  // The copy gains a value containing '>', which its text form could not read back.
  Event unsafe(large);
  unsafe.SetParam("cmp", "1>2");

  // With the switch off, the byte after the header is the type-name length, so the body went out
  // plain.
  EXPECT_EQ(Encode(&large)[kEventHeader], large.GetObjType().size());  // off: plain

  // The switch is global. It is turned off again right after encoding, so the checks and the later
  // tests run with it off.
  SetZipMsgEnabled(true);
  const Bytes smallBytes = Encode(&small);
  const Bytes largeBytes = Encode(&large);
  const Bytes unsafeBytes = Encode(&unsafe);
  SetZipMsgEnabled(false);

  EXPECT_EQ(smallBytes[kEventHeader], 1u);  // the plain type "A": compressing saves nothing
  ExpectCompressedForm(largeBytes, kEventHeader, large.ToString());
  EXPECT_LT(largeBytes.size(), large.ToString().size());
  // The compressed form reads back as an Event equal to the original, not as a bare Msg.
  EXPECT_EQ(AsMsg(Decode(largeBytes).get())->IsEqual(large), 1);
  EXPECT_EQ(&Decode(largeBytes)->GetRuntimeClass(), &Event::kClass);
  EXPECT_EQ(unsafeBytes[kEventHeader], unsafe.GetObjType().size());  // its text would not read back
  EXPECT_EQ(AsMsg(Decode(unsafeBytes).get())->IsEqual(unsafe), 1);
}

// With compression on, a message reads back as its plain form does, also where the compressed form could
// not carry it: a zero character ends a whole inflated text (the plain form ends only that text), and the
// reader inflates no more than its text limit (the plain form holds each text to it alone).
TEST(Compression, WriterSendsPlainWhatTheCompressedFormCannotCarry) {
  // Each message gets two 400-byte values, which makes its text long enough to be worth
  // compressing.
  const std::string filler(400, 'f');
  Msg zeroValue("T", "id", "act");
  zeroValue.SetParam("a", std::string("x\0y", 3));
  Msg zeroType(std::string("T\0U", 3), "id", "act");
  for (Msg* msg : {&zeroValue, &zeroType}) {
    msg->SetParam("b", filler);
    msg->SetParam("c", filler);
  }
  Msg beyondLimit("T", "id", "act");
  // Each 9 MiB value fits the text limit on its own, but the two together make 18 MiB of inflated
  // text.
  beyondLimit.SetParam("a", std::string(9 << 20, 'a'));
  beyondLimit.SetParam("b", std::string(9 << 20, 'b'));
  struct Case {
    const char* what;
    Msg* msg;
    std::size_t parameters;  // read back, either form
  } cases[] = {
      {"zero in a value", &zeroValue, 3}, {"zero in the type", &zeroType, 2}, {"18 MiB", &beyondLimit, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The message written and read with compression off is the reference each case must match.
    const ObjectPtr plain = Decode(Encode(c.msg));
    SetZipMsgEnabled(true);
    const Bytes bytes = Encode(c.msg);
    SetZipMsgEnabled(false);
    const ObjectPtr read = Decode(bytes);
    ASSERT_NE(AsMsg(read.get()), nullptr);
    EXPECT_EQ(AsMsg(read.get())->IsEqual(*AsMsg(plain.get())), 1);
    EXPECT_EQ(AsMsg(read.get())->GetParams().size(), c.parameters);
  }
}

TEST(Compression, MessageOfTheMarkerTypeAlwaysTravelsCompressed) {
  Msg marker("zip_msg", "3", "ON");
  marker.SetParam("k", "v");
  const Bytes bytes = Encode(&marker);
  // 9 = FF FF, schema, length and "Msg". The compressed text carries the whole message, its type
  // included.
  ExpectCompressedForm(bytes, 9, "zip_msg|3|ON|k<v>");
  EXPECT_EQ(AsMsg(Decode(bytes).get())->IsEqual(marker), 1);

  // It has no plain form to fall back to: a zero ends only its own text, as in a plain body.
  marker.SetParam("a", std::string("x\0y", 3));
  // The zero cuts only the value of `a`, down to "x"; `k` still follows it.
  EXPECT_EQ(AsMsg(Decode(Encode(&marker)).get())->ToString(), "zip_msg|3|ON|a<x>,k<v>");

  // Nor can it go beyond the reader's text limit: refused before its body is written.
  platform::ArchiveLimits small;
  small.maxStringBytes = 16;
  platform::ArchiveMemoryStream stream;
  platform::Archive archive(stream, platform::Archive::Mode::store, platform::Archive::kDefaultBufferSize,
                            small);
  try {
    archive.WriteObject(&marker);
    ADD_FAILURE() << "written";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error.cause(), ArchiveError::limitExceeded);
  }
}

TEST(Compression, DamagedCompressedBodiesFailTheObject) {
  // Stored-message header for a Msg followed by the marker; each case appends only a length and
  // zlib data.
  const Bytes header = Hex("FF FF 01 00 03 00 4D 73 67 07 7A 69 70 5F 6D 73 67");
  // Puts the zlib data behind the header, with its size written as four little-endian bytes.
  const auto body = [&](const Bytes& zlib) {
    const auto n = static_cast<std::uint32_t>(zlib.size());
    return Concat({header,
                   {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)},
                   zlib});
  };
  const Bytes text = TextBytes("A|1|ON|k<v>");
  const Bytes good = Compressed(text);
  platform::ArchiveLimits small;
  small.maxStringBytes = 4096;
  struct Case {
    const char* what;
    Bytes bytes;
    platform::ArchiveLimits limits;
    ArchiveError::Cause cause;
  };
  // A cut-off stream, bytes after the stream, raw text and an empty body all fail with the generic
  // cause. 100000 inflated bytes exceed the 4096-byte text limit and fail with limitExceeded.
  const Case cases[] = {
      {"ends early", body(Bytes(good.begin(), good.end() - 3)), {}, ArchiveError::generic},
      {"trailing bytes", body(Concat({good, Hex("01 02")})), {}, ArchiveError::generic},
      {"not zlib", body(text), {}, ArchiveError::generic},
      {"empty", body(Bytes()), {}, ArchiveError::generic},
      {"bomb", body(Compressed(Bytes(100000, 'a'))), small, ArchiveError::limitExceeded},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFailure(c.bytes, c.limits), c.cause) << c.what;
  }
  // A zero inside the text ends it.
  const ObjectPtr read = Decode(body(Compressed(TextBytes(std::string("A|1|ON|k<v>\0x<y>", 16)))));
  EXPECT_EQ(AsMsg(read.get())->ToString(), "A|1|ON|k<v>");
}

// The inflated text is held to the plain body's limit on the parameter count (every item counts, a repeated
// name too), before any parameter is built.
TEST(Compression, InflatedTextHoldsNoMoreParametersThanAPlainBody) {
  // Builds "A|1|ON|" followed by `count` items, each with a trailing comma. With `sameName`, every
  // item is named "k".
  const auto items = [](int count, bool sameName) {
    std::string text = "A|1|ON|";
    for (int i = 0; i < count; ++i) text += (sameName ? std::string("k") : "k" + std::to_string(i)) + "<v>,";
    return text;
  };
  platform::ArchiveLimits ten;
  ten.maxCount = 10;
  const struct {
    const char* what;
    std::string text;
    bool refused;
  } cases[] = {
      {"at the limit", items(10, false), false},
      {"one beyond", items(11, false), true},
      {"one beyond with one name", items(11, true), true},
      {"nested brackets are one item", "A|1|ON|k<<a>,<b>,<c>,<d>,<e>,<f>,<g>,<h>,<i>,<j>,<k>>", false},
      {"no parameters", "A|1|ON", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refused) {
      EXPECT_EQ(DecodeFailure(CompressedMsg(c.text), ten), ArchiveError::limitExceeded);
    } else {
      const ObjectPtr read = Decode(CompressedMsg(c.text), ten);
      ASSERT_NE(read, nullptr);
      // Parsing the same text into a fresh Msg gives what the decoded message must equal.
      Msg expected;
      expected.ParseText(c.text);
      EXPECT_EQ(AsMsg(read.get())->IsEqual(expected), 1);
    }
  }
}

}  // namespace
