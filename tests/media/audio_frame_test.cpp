// Audio frames: the exact stream bytes of every schema, refusals, and the raw file record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <platform/archive_error.h>
#include <platform/mem_file.h>

#include "messaging/AudioFrame.h"
#include "stream_support.h"

namespace {

using platform::ArchiveError;
using namespace streamtest;

const TimeStamp kStamp(2, 1, 2024, 3, 4, 5, 6);
const Bytes kSchema3 =
    Hex("FF FF 03 00 0A 00 41 75 64 69 6F 46 72 61 6D 65 01 00 00 00 03 00 00 00 04 00 00 00 02 00 00 00 05 "
        "00 00 00 "
        "E8 07 01 00 02 00 03 00 04 00 05 00 06 00 00 00 AA BB CC DD 01 74 07 00 00 00 03 00 00 00 01 02 03");
const Bytes kSchema1 =
    Hex("FF FF 01 00 0A 00 41 75 64 69 6F 46 72 61 6D 65 01 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 07 "
        "00 00 00 "
        "02 00 00 00 01 02");

AudioFrame GoldenFrame() {
  const std::uint8_t data[] = {1, 2, 3};
  AudioFrame frame(1, 5, 3, data, &kStamp);
  frame.valueB = 2;
  frame.valueC = 3;
  frame.valueD = 4;
  frame.valueF = {0xAA, 0xBB, 0xCC, 0xDD};
  frame.text = "t";
  frame.valueG = 7;
  return frame;
}

void ExpectSameFrame(const AudioFrame& a, const AudioFrame& b) {
  EXPECT_EQ(a.valueA, b.valueA);
  EXPECT_EQ(a.valueB, b.valueB);
  EXPECT_EQ(a.valueC, b.valueC);
  EXPECT_EQ(a.valueD, b.valueD);
  EXPECT_EQ(a.valueE, b.valueE);
  EXPECT_EQ(a.valueF, b.valueF);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.valueG, b.valueG);
  EXPECT_EQ(a.time, b.time);
  ASSERT_EQ(a.GetDataLength(), b.GetDataLength());
  EXPECT_EQ(std::vector<std::uint8_t>(a.GetData(), a.GetData() + a.GetDataLength()),
            std::vector<std::uint8_t>(b.GetData(), b.GetData() + b.GetDataLength()));
}

TEST(AudioFrameStream, GoldenBytesOfSchemaThreeRoundTrip) {
  AudioFrame frame = GoldenFrame();
  EXPECT_EQ(Encode(&frame), kSchema3);
  ObjectPtr read = Decode(kSchema3);
  // Decode returns a generic object pointer, so the cast checks that the stream's class name
  // produced an AudioFrame and not just any object.
  auto* back = dynamic_cast<AudioFrame*>(read.get());
  ASSERT_NE(back, nullptr);
  ExpectSameFrame(*back, frame);

  // The copy must equal the original field by field yet hold its own data buffer, so the two data
  // pointers must differ.
  AudioFrame copy(frame);
  ExpectSameFrame(copy, frame);
  EXPECT_NE(copy.GetData(), frame.GetData());
}

TEST(AudioFrameStream, OlderSchemasLeaveWhatTheyLackAsCreated) {
  ObjectPtr read = Decode(kSchema1);
  auto* back = dynamic_cast<AudioFrame*>(read.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->valueA, 1);
  EXPECT_EQ(back->valueC, 3);
  EXPECT_EQ(back->valueD, 4);
  EXPECT_EQ(back->valueE, 5);
  EXPECT_EQ(back->valueG, 7);
  // Fields that schema 1 does not carry keep the values a newly created frame has: zero, an
  // all-zero array, an empty text and a valid creation time.
  EXPECT_EQ(back->valueB, 0);
  EXPECT_EQ(back->valueF, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(back->text, "");
  EXPECT_TRUE(back->time.IsValidDate());  // the time of creation
  ASSERT_EQ(back->GetDataLength(), 2u);

  // Schema 2: the schema-3 body without the time stamp.
  Bytes schema2 = kSchema3;
  // Byte 2 holds the schema number, as the schema-4 refusal below also relies on.
  schema2[2] = 2;
  schema2.erase(schema2.begin() + 36, schema2.begin() + 52);
  ObjectPtr read2 = Decode(schema2);
  auto* back2 = dynamic_cast<AudioFrame*>(read2.get());
  ASSERT_NE(back2, nullptr);
  EXPECT_EQ(back2->valueB, 2);
  EXPECT_EQ(back2->text, "t");
  EXPECT_EQ(back2->GetDataLength(), 3u);
}

TEST(AudioFrameStream, RefusedContent) {
  Bytes schema4 = kSchema3;
  schema4[2] = 4;
  EXPECT_EQ(DecodeFailure(schema4), ArchiveError::badSchema);

  // Dropping the three data bytes and setting the four bytes now at the end to 0xFF announces a
  // huge data length, which the reader must refuse with limitExceeded instead of reading on.
  Bytes huge = kSchema3;
  huge.resize(huge.size() - 3);
  for (int i = 1; i <= 4; ++i) huge[huge.size() - i] = 0xFF;
  EXPECT_EQ(DecodeFailure(huge), ArchiveError::limitExceeded);

  // Every strict prefix, from empty up to one byte short, must fail with endOfFile, so a truncated
  // stream never decodes into a partial frame.
  for (std::size_t size = 0; size < kSchema3.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(DecodeFailure(Bytes(kSchema3.begin(), kSchema3.begin() + size)), ArchiveError::endOfFile);
  }
}

// The writer refuses what the reader would, before a byte of the body is written.
TEST(AudioFrameStream, WriterRefusesWhatTheReaderWouldWithNothingWritten) {
  platform::ArchiveLimits eight;
  eight.maxStringBytes = 8;
  eight.maxBlockBytes = 8;
  const std::vector<std::uint8_t> nine(9);
  // Nine data bytes are one over the eight-byte block limit; the text case below is one over the
  // eight-byte string limit in the same way.
  AudioFrame data(1, 2, 9, nine.data());
  AudioFrame text = GoldenFrame();
  text.text = "123456789";
  // Each frame breaks exactly one of the two limits, so both the data check and the text check
  // must run before any of the body is written.
  for (AudioFrame* frame : {&data, &text}) {
    Bytes written;
    EXPECT_EQ(EncodeFailure(frame, written, eight), ArchiveError::limitExceeded);
    EXPECT_EQ(written, Bytes(kSchema3.begin(), kSchema3.begin() + 16));  // the class header alone
  }
}

TEST(AudioFrameStream, FrameWithoutDataSendsLengthZero) {
  // Null data with a nonzero length must give a frame with data length 0, and that length must
  // survive an encode and decode.
  AudioFrame frame(1, 2, 10, nullptr);
  EXPECT_EQ(frame.GetDataLength(), 0u);
  ObjectPtr read = Decode(Encode(&frame));
  EXPECT_EQ(dynamic_cast<AudioFrame*>(read.get())->GetDataLength(), 0u);
}

TEST(AudioFrameRaw, RecordRoundTripsAndShortRecordsFail) {
  AudioFrame frame = GoldenFrame();
  platform::MemFile file;
  frame.WriteRaw(file);
  // A, C, D, B, E, stamp, F, text length and text, G, length, data.
  EXPECT_EQ(file.bytes().size(), 20u + 16u + 4u + 4u + 1u + 4u + 4u + 3u);
  // Bytes 16 to 40 follow the first four 4-byte values, so they hold E (4), the stamp (16) and F
  // (4), 24 bytes in all.
  EXPECT_EQ(std::vector<std::uint8_t>(file.bytes().begin() + 16, file.bytes().begin() + 40),
            Hex("05 00 00 00 E8 07 01 00 02 00 03 00 04 00 05 00 06 00 00 00 AA BB CC DD"));
  platform::MemFile in(file.bytes());
  AudioFrame back;
  ASSERT_TRUE(back.ReadRaw(in));
  ExpectSameFrame(back, frame);

  // Every truncation of the record, from empty up to one byte short, must make ReadRaw return
  // false.
  for (std::size_t size = 0; size < file.bytes().size(); ++size) {
    SCOPED_TRACE(size);
    platform::MemFile cut(std::vector<std::uint8_t>(file.bytes().begin(), file.bytes().begin() + size));
    AudioFrame partial;
    EXPECT_FALSE(partial.ReadRaw(cut));
  }
}

}  // namespace
