// Video frames: construction rules, the exact stream bytes, every refusal of the stream reader, the raw
// file record, and media buffers as the home of a frame's data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <platform/archive_error.h>
#include <platform/disk_file.h>
#include <platform/mem_file.h>

#include "LogCapture.h"
#include "counting_allocator.h"
#include "messaging/MultimediaFrameFactory.h"
#include "messaging/VideoFrame.h"
#include "messaging/VideoFrameEx.h"
#include "stream_support.h"
#include "test_env.h"

// A zone three hours east of UTC (bias -180), before the frames read it.
const bool g_zoneFixed = [] {
  ::setenv("TZ", "XST-3", 1);
  // tzset makes the C library take the new TZ now, during static initialisation, before any test
  // builds a frame.
  tzset();
  return true;
}();

namespace {

using platform::ArchiveError;
using namespace streamtest;

// The arguments run day, month, year, hour, minute, second, millisecond: 2024-01-02 03:04:05.006.
const TimeStamp kStamp(2, 1, 2024, 3, 4, 5, 6);

// The golden frame: name "", chan 0, text "", 2024-01-02 03:04:05.006, colour 1 with bias -180, 4x2,
// format 0, 16 data bytes 00..0F, no subtitles.
const Bytes kFrameHeader = Hex("FF FF 02 00 0A 00 56 69 64 65 6F 46 72 61 6D 65");
// The offsets below count from the start of this body; for whole streams, the header size is added
// first.
const Bytes kFrameBody = Hex(
    "00 00 00 00 00 00 E8 07 01 00 02 00 03 00 04 00 05 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "01 00 4C FF 04 00 00 00 02 00 00 00 00 00 00 00 10 00 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D "
    "0E 0F 00");
// Offsets in the body.
constexpr std::size_t kChanAt = 1;
// The stamp's fields are 16 bits each, so a 32-bit write at kStampAt + 2 covers the month and the
// field after it.
constexpr std::size_t kStampAt = 6;
constexpr std::size_t kTotalAt = 30;
constexpr std::size_t kColorAt = 34;
constexpr std::size_t kWidthAt = 38;
constexpr std::size_t kHeightAt = 42;
constexpr std::size_t kFormatAt = 46;
// The data length is followed directly by the data bytes.
constexpr std::size_t kLengthAt = 50;

// Byte i holds i modulo 256, so longer patterns repeat every 256 bytes.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i);
  return data;
}

// Writes value low byte first over the four bytes from at, matching the stream's little-endian
// fields.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The golden frame built in memory (data copied, owned).
ObjectPtr GoldenFrame(std::int32_t colorWord = static_cast<std::int32_t>(0xFF4C0001u)) {
  // The last constructor argument 1 makes the frame copy the data, so the local vector may go away
  // after return.
  const auto data = Pattern(16);
  auto* frame = new VideoFrame("", 0, data.data(), 1, 16, 4, 2, 1);
  // The stamp, delay and colour word are set explicitly, so the encoded bytes match kFrameBody
  // whatever the current time.
  frame->m_tssTime = kStamp;
  frame->m_lDelay = 0;
  frame->SetColorWord(colorWord);
  return ObjectPtr(frame);
}

// Length 0 is computed from colour and geometry; a given length is kept, and only the format is
// derived from it.
TEST(VideoFrameConstruction, LengthAndFormatFollowTheGeometry) {
  struct Case {
    std::int32_t color;
    std::uint32_t length;
    std::uint32_t expectedLength;
    std::int32_t expectedFormat;
  } cases[] = {
      {1, 0, 16, VideoFrame::kUncompressed},  // computed: 4 x 2 x 2
      {0, 0, 8, VideoFrame::kUncompressed},   // grey: 4 x 1 x 2
      {1, 12, 12, VideoFrame::kPlanar420},    // 8 pixels x 3 / 2
      {1, 8, 8, VideoFrame::kUncompressed},  {1, 5, 5, VideoFrame::kCompressed},
  };
  // Sixteen bytes cover the largest expected length, so the memcmp never reads past the vector.
  const auto data = Pattern(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // With 8 pixels, a length of 12 (8 x 3 / 2) picks planar 4:2:0, 8 stays uncompressed and 5 is
    // taken as compressed.
    VideoFrame frame("cam", 3, data.data(), c.color, c.length, 4, 2, 1);
    EXPECT_EQ(frame.m_cbData, c.expectedLength);
    EXPECT_EQ(frame.m_nFormat, c.expectedFormat);
    EXPECT_TRUE(frame.OwnsData());
    EXPECT_NE(frame.m_pData, data.data());
    EXPECT_EQ(std::memcmp(frame.m_pData, data.data(), c.expectedLength), 0);
    // The bias comes from the process's zone set above, not from any argument.
    EXPECT_EQ(frame.GetBias(), -180);
    EXPECT_EQ(static_cast<std::uint32_t>(frame.GetColorWord()) >> 16, 0xFF4Cu);
  }
  // Copy flag 0 keeps the caller's pointer, so the data must outlive the frame.
  VideoFrame shared("cam", 3, data.data(), 1, 16, 4, 2, 0);
  EXPECT_EQ(shared.m_pData, data.data());
  EXPECT_FALSE(shared.OwnsData());
}

TEST(VideoFrameConstruction, StreamBuiltFrameIsEmptyAtTheCurrentTime) {
  VideoFrame frame;
  EXPECT_EQ(frame.m_lDelay, 0);
  EXPECT_EQ(frame.m_nTotalFrames, 0);
  EXPECT_EQ(frame.m_cbData, 0u);
  EXPECT_EQ(frame.m_pData, nullptr);
  // The default constructor stamps the frame with a valid current date.
  EXPECT_TRUE(frame.m_tssTime.IsValidDate());
  EXPECT_EQ(frame.GetBias(), -180);  // the process's zone
}

// Each bad argument throws an ArchiveError of cause generic with its exact text and logs that text
// once.
TEST(VideoFrameConstruction, RefusedArgumentsRaiseWithTheirText) {
  struct Case {
    std::int32_t chan, color, width, height;
    std::uint32_t length;
    const char* text;
  } cases[] = {
      {-1, 1, 4, 2, 0, "VideoFrame bad chan = -1"},           {0, 2, 4, 2, 0, "VideoFrame bad color = 2"},
      {0, 1, -2, 2, 0, "VideoFrame bad width = -2"},          {0, 1, 4, -2, 0, "VideoFrame bad height = -2"},
      {0, 0, 4, 2, 12, "VideoFrame bad format/color = -3/0"},
  };
  // One capture spans all cases; the texts differ, so each count of 1 belongs to its own case.
  relio::test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The last case has length 12 on 4x2, which picks format -3, a planar format that grey
      // (colour 0) cannot have.
      VideoFrame frame("", c.chan, nullptr, c.color, c.length, c.width, c.height, 0);
      ADD_FAILURE() << "constructed";
    } catch (const ArchiveError& error) {
      EXPECT_EQ(error.cause(), ArchiveError::generic);
      EXPECT_STREQ(error.what(), c.text);
    }
    EXPECT_EQ(log.Count(std::string("Throwing exception cause is: ") + c.text), 1);
  }
}

TEST(VideoFrameStream, GoldenBytesAreWrittenAndReadBack) {
  ObjectPtr frame = GoldenFrame();
  // The archive writes the class header first, then the frame's body.
  const Bytes golden = Concat({kFrameHeader, kFrameBody});
  EXPECT_EQ(Encode(frame.get()), golden);

  ObjectPtr read = Decode(golden);
  auto* back = dynamic_cast<VideoFrame*>(read.get());
  ASSERT_NE(back, nullptr);
  // The decoded frame must keep the stamp, colour, bias and geometry of the golden frame.
  EXPECT_EQ(back->m_tssTime, kStamp);
  EXPECT_EQ(back->m_bColor, 1);
  EXPECT_EQ(back->GetBias(), -180);
  EXPECT_EQ(back->m_nWidth, 4);
  EXPECT_EQ(back->m_nHeight, 2);
  ASSERT_EQ(back->m_cbData, 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(back->m_pData, back->m_pData + 16), Pattern(16));
  EXPECT_TRUE(back->OwnsData());
  // UTC = local + bias: 03:04 at UTC+3 is 00:04 UTC.
  EXPECT_EQ(back->GetUtcMs(), kStamp.ToEpochMs() - 180 * 60000);

  // A bias of 0 travels as 10000 and reads back as 0.
  ObjectPtr zero = GoldenFrame(0x27100001);
  // Only the four colour-word bytes differ from the golden stream; kColorAt is shifted by the
  // header size because it counts from the body.
  Bytes zeroBytes = golden;
  Put32(zeroBytes, kFrameHeader.size() + kColorAt, 0x27100001);
  EXPECT_EQ(Encode(zero.get()), zeroBytes);
  ObjectPtr zeroBack = Decode(zeroBytes);
  // The bias decodes back to 0, the same value the golden frame would report.
  EXPECT_EQ(dynamic_cast<VideoFrame*>(zeroBack.get())->GetBias(), 0);
}

// Byte 2 of the header is the schema; schema 1 has no subtitles field, so the last byte is dropped
// and the frame still reads its 16 data bytes.
TEST(VideoFrameStream, SchemaOneEndsAfterTheDataAndOtherSchemasAreRefused) {
  Bytes schema1 = Concat({kFrameHeader, kFrameBody});
  schema1[2] = 1;
  schema1.pop_back();  // no subtitles
  ObjectPtr read = Decode(schema1);
  ASSERT_NE(dynamic_cast<VideoFrame*>(read.get()), nullptr);
  EXPECT_EQ(dynamic_cast<VideoFrame*>(read.get())->m_cbData, 16u);

  Bytes schema3 = Concat({kFrameHeader, kFrameBody});
  schema3[2] = 3;
  // Schema 3 is refused as badSchema rather than read as a known schema.
  EXPECT_EQ(DecodeFailure(schema3), ArchiveError::badSchema);
}

// Each row patches one 32-bit field of the golden body; cause none means the stream still decodes.
TEST(VideoFrameStream, EveryFieldCheckRefusesWhatIsOutOfRange) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    ArchiveError::Cause cause;
  } cases[] = {
      {"total 110000", kTotalAt, 110000, ArchiveError::none},
      {"total -110000", kTotalAt, static_cast<std::uint32_t>(-110000), ArchiveError::none},
      {"total 110001", kTotalAt, 110001, ArchiveError::generic},
      {"total -110001", kTotalAt, static_cast<std::uint32_t>(-110001), ArchiveError::generic},
      {"chan -1", kChanAt, 0xFFFFFFFF, ArchiveError::generic},
      {"colour 2", kColorAt, 0xFF4C0002, ArchiveError::generic},
      {"width -1", kWidthAt, 0xFFFFFFFF, ArchiveError::none},
      {"width -2", kWidthAt, 0xFFFFFFFE, ArchiveError::generic},
      {"height -2", kHeightAt, 0xFFFFFFFE, ArchiveError::generic},
      {"format 1", kFormatAt, 1, ArchiveError::none},
      {"format -1", kFormatAt, 0xFFFFFFFF, ArchiveError::none},
      {"format -3", kFormatAt, 0xFFFFFFFD, ArchiveError::none},
      {"format 2", kFormatAt, 2, ArchiveError::generic},
      {"format -2", kFormatAt, 0xFFFFFFFE, ArchiveError::generic},
      {"month 13", kStampAt + 2, 13 | (2u << 16), ArchiveError::generic},
      {"hour 24", kStampAt + 6, 24 | (4u << 16), ArchiveError::generic},
      {"millisecond 1000", kStampAt + 12, 1000, ArchiveError::generic},
      {"length beyond the limit", kLengthAt, 0xFFFFFFF0, ArchiveError::limitExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes body = kFrameBody;
    Put32(body, c.at, c.value);
    // DecodeFailure reports none when the bytes decode.
    EXPECT_EQ(DecodeFailure(Concat({kFrameHeader, body})), c.cause);
  }
  // Planar formats need colour.
  for (std::uint32_t format : {0xFFFFFFFFu, 0xFFFFFFFDu}) {
    Bytes body = kFrameBody;
    Put32(body, kColorAt, 0xFF4C0000);
    Put32(body, kFormatAt, format);
    EXPECT_EQ(DecodeFailure(Concat({kFrameHeader, body})), ArchiveError::generic);
  }
}

// The writer refuses what the reader would, before a byte of the body is written: only the class header
// the archive wrote first is there.
TEST(VideoFrameStream, WriterRefusesWhatTheReaderWouldWithNothingWritten) {
  // One byte over 64 MiB, refused under the default limits.
  const std::vector<std::uint8_t> beyond((64u << 20) + 1);
  // Eight-byte limits let the short test strings cross them with only nine bytes.
  platform::ArchiveLimits eight;
  eight.maxStringBytes = 8;
  eight.maxBlockBytes = 8;
  // A VideoFrameEx stream opens with its own class name, so the expected prefix depends on the
  // class.
  const Bytes exHeader = Concat({Hex("FF FF 02 00 0C 00"), TextBytes("VideoFrameEx")});
  struct Case {
    const char* what;
    std::function<ObjectPtr()> frame;
    platform::ArchiveLimits limits;
    ArchiveError::Cause cause;
  } cases[] = {
      {"data of 64 MiB + 1",
       [&] { return ObjectPtr(new VideoFrame("", 0, beyond.data(), 1, beyond.size(), -1, -1, 0)); },
       {},
       ArchiveError::limitExceeded},
      {"total 110001",
       [] {
         // A total of 110001 is one past what the reader accepts.
         ObjectPtr frame = GoldenFrame();
         dynamic_cast<VideoFrame*>(frame.get())->m_nTotalFrames = 110001;
         return frame;
       },
       {},
       ArchiveError::generic},
      {"subtitles beyond the text limit",
       [] {
         ObjectPtr frame(new VideoFrame("", 0, nullptr, 1, 0, -1, -1, 0));
         // Nine characters exceed the eight-byte string limit.
         dynamic_cast<VideoFrame*>(frame.get())->SetSubtitles("123456789");
         return frame;
       },
       eight, ArchiveError::limitExceeded},
      {"extra bytes beyond the block limit",
       [] {
         auto* frame = new VideoFrameEx("", 0, nullptr, 1, 0, -1, -1, 0);
         // Nine extra bytes exceed the eight-byte block limit.
         frame->SetExtra(std::vector<std::uint8_t>(9));
         return ObjectPtr(frame);
       },
       eight, ArchiveError::limitExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectPtr frame = c.frame();
    Bytes written;
    EXPECT_EQ(EncodeFailure(frame.get(), written, c.limits), c.cause);
    // Only the class header may be in the output, so a refused frame never leaves a partial body
    // behind.
    EXPECT_EQ(written, dynamic_cast<VideoFrameEx*>(frame.get()) != nullptr ? exHeader : kFrameHeader);
  }
}

// Every truncation, including one inside the header or at size 0, is reported as endOfFile.
TEST(VideoFrameStream, StreamEndingInsideTheBodyFailsAsEndOfData) {
  const Bytes golden = Concat({kFrameHeader, kFrameBody});
  for (std::size_t size = 0; size < golden.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(DecodeFailure(Bytes(golden.begin(), golden.begin() + size)), ArchiveError::endOfFile);
  }
}

// A frame with null data still computes length 16 from its geometry, yet the stream sends 0 so the
// reader never waits for bytes that were never there.
TEST(VideoFrameStream, FrameWithoutDataSendsNoLengthItCannotBack) {
  VideoFrame frame("", 0, nullptr, 1, 0, 4, 2, 0);
  EXPECT_EQ(frame.m_cbData, 16u);  // computed from the geometry
  ObjectPtr read = Decode(Encode(&frame));
  EXPECT_EQ(dynamic_cast<VideoFrame*>(read.get())->m_cbData, 0u);
  EXPECT_EQ(dynamic_cast<VideoFrame*>(read.get())->m_pData, nullptr);
}

// 70000 bytes need more than 16 bits of length, and width and height of -1 are accepted.
TEST(VideoFrameStream, LargeDataAndSubtitlesRoundTrip) {
  const auto data = Pattern(70000);
  VideoFrame frame("name", 7, data.data(), 1, 70000, -1, -1, 1);
  frame.SetSubtitles("subtitle text");
  frame.m_nTotalFrames = 12;
  ObjectPtr read = Decode(Encode(&frame));
  auto* back = dynamic_cast<VideoFrame*>(read.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetName(), "name");
  EXPECT_EQ(back->m_nChan, 7);
  EXPECT_EQ(back->m_nTotalFrames, 12);
  EXPECT_EQ(back->GetSubtitles(), "subtitle text");
  EXPECT_EQ(std::vector<std::uint8_t>(back->m_pData, back->m_pData + back->m_cbData), data);
}

// The Ex frame adds two texts and an extra byte block after the base frame's fields.
TEST(VideoFrameExStream, TextsAndExtraBytesRoundTripAndAreLimited) {
  const auto data = Pattern(16);
  VideoFrameEx frame("ex", 1, data.data(), 1, 16, 4, 2, 1);
  frame.SetTexts("one", "two");
  frame.SetExtra({9, 8, 7});
  const Bytes bytes = Encode(&frame);
  ObjectPtr read = Decode(bytes);
  auto* back = dynamic_cast<VideoFrameEx*>(read.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetText1(), "one");
  EXPECT_EQ(back->GetText2(), "two");
  EXPECT_EQ(back->GetExtra(), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(back->m_cbData, 16u);

  // The extra count comes last: beyond the limit it is refused before any memory is taken.
  Bytes huge = bytes;
  // The extra count sits in the four bytes before the three extra bytes; after the count is raised
  // and those bytes cut, the limit check must fire before the missing data is noticed.
  Put32(huge, huge.size() - 7, 0xFFFFFFF0);
  huge.resize(huge.size() - 3);
  EXPECT_EQ(DecodeFailure(huge), ArchiveError::limitExceeded);
}

// Raw records.

Bytes RawRecordOfGolden(const std::string& subtitles) {
  ObjectPtr frame = GoldenFrame();
  auto* video = dynamic_cast<VideoFrame*>(frame.get());
  video->SetSubtitles(subtitles);
  return video->BuildRawRecord();
}

TEST(VideoFrameRaw, RecordRoundTripsThroughEveryWriter) {
  ObjectPtr frame = GoldenFrame();
  auto* video = dynamic_cast<VideoFrame*>(frame.get());
  video->SetSubtitles("sub");
  // 100000 is the largest total the raw reader takes; 100001 is refused below.
  video->m_nTotalFrames = 100000;
  const std::vector<std::uint8_t> record = video->BuildRawRecord();
  ASSERT_EQ(record.size(), video->RawRecordSize());
  // A record is 56 fixed bytes plus the subtitle bytes (3) and the data bytes (16).
  EXPECT_EQ(record.size(), 16u + 3u + 56u);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), Hex("FF FF FF FF"));
  // The stamp follows the header, little-endian as in the stream form.
  EXPECT_EQ(Bytes(record.begin() + 4, record.begin() + 20),
            Bytes(kFrameBody.begin() + kStampAt, kFrameBody.begin() + kStampAt + 16));

  platform::MemFile memory;
  // This writer and the one taking a scratch buffer must produce the same bytes as BuildRawRecord.
  video->WriteRaw(memory);
  EXPECT_EQ(memory.bytes(), record);
  platform::MemFile block;
  std::vector<std::uint8_t> scratch;
  video->WriteRaw(block, scratch);
  EXPECT_EQ(block.bytes(), record);

  relio::test::LogCapture log;
  const std::string path = relio::test::TempPath("frame.raw");
  {
    // The scope closes the file before it is reopened for reading.
    platform::DiskFile disk;
    ASSERT_TRUE(disk.Open(path, platform::DiskFile::Mode::createWrite));
    video->WriteRaw(disk);
    video->WriteRaw(disk);
  }
  // Two writes to the disk file log the buffer-mode message only once.
  EXPECT_EQ(log.Count("[VIDEOFRAME][Serialize][WriteRaw] m_bufferMode = true."), 1);
  platform::DiskFile disk;
  ASSERT_TRUE(disk.Open(path, platform::DiskFile::Mode::read));
  for (int i = 0; i < 2; ++i) {
    VideoFrame back;
    // The second argument chooses whether the data is read; the two records come back in the order
    // written.
    ASSERT_TRUE(back.ReadRaw(disk, true, true));
    EXPECT_EQ(back.m_tssTime, kStamp);
    EXPECT_EQ(back.m_nTotalFrames, 100000);
    EXPECT_EQ(back.GetBias(), -180);
    EXPECT_EQ(back.GetSubtitles(), "sub");
    EXPECT_EQ(std::vector<std::uint8_t>(back.m_pData, back.m_pData + back.m_cbData), Pattern(16));
  }
}

// Reading without data must still step over the data bytes, or the second record would be read
// from the wrong place.
TEST(VideoFrameRaw, SkippingTheDataLeavesTheFileAtTheNextRecord) {
  Bytes two = Concat({RawRecordOfGolden("a"), RawRecordOfGolden("bc")});
  platform::MemFile file(two);
  VideoFrame first;
  ASSERT_TRUE(first.ReadRaw(file, false, true));
  EXPECT_EQ(first.m_pData, nullptr);
  // The length is kept although the data pointer stays null.
  EXPECT_EQ(first.m_cbData, 16u);
  EXPECT_EQ(first.GetSubtitles(), "a");
  VideoFrame second;
  ASSERT_TRUE(second.ReadRaw(file, true, true));
  EXPECT_EQ(second.GetSubtitles(), "bc");
  // After the second record, the position is the end of both records.
  EXPECT_EQ(file.Seek(0, platform::File::SeekFrom::current), two.size());
}

TEST(VideoFrameRaw, OldRecordWithoutSubtitlesReads) {
  Bytes record = RawRecordOfGolden("");
  // An older record has header word 0 and no subtitle length, the last four bytes of an
  // empty-subtitle record.
  record.resize(record.size() - 4);  // no subtitle length
  Put32(record, 0, 0);
  platform::MemFile file(record);
  VideoFrame frame;
  EXPECT_TRUE(frame.ReadRaw(file, true, true));
  EXPECT_EQ(frame.m_cbData, 16u);
}

// Every raw writer refuses, with nothing written, a frame whose record the raw reader would refuse, also
// where the stream takes the frame (a negative total).
TEST(VideoFrameRaw, WritersRefuseWhatTheReaderWouldWithNothingWritten) {
  struct Case {
    const char* what;
    std::int32_t total;
    std::size_t subtitleLength;
  } cases[] = {
      {"total -5", -5, 0},
      {"total 100001", 100001, 0},
      {"subtitles of 0xA00001 bytes", 0, 0xA00001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectPtr frame = GoldenFrame();
    auto* video = dynamic_cast<VideoFrame*>(frame.get());
    video->m_nTotalFrames = c.total;
    video->SetSubtitles(std::string(c.subtitleLength, 's'));
    EXPECT_THROW(video->BuildRawRecord(), ArchiveError);
    platform::MemFile fields;
    EXPECT_THROW(video->WriteRaw(fields), ArchiveError);
    EXPECT_TRUE(fields.bytes().empty());
    platform::MemFile block;
    std::vector<std::uint8_t> scratch;
    EXPECT_THROW(video->WriteRaw(block, scratch), ArchiveError);
    EXPECT_TRUE(block.bytes().empty());
  }
  // The stream takes the negative total.
  ObjectPtr negative = GoldenFrame();
  dynamic_cast<VideoFrame*>(negative.get())->m_nTotalFrames = -5;
  // The stream keeps -5, which the raw writers refuse.
  EXPECT_EQ(dynamic_cast<VideoFrame*>(Decode(Encode(negative.get())).get())->m_nTotalFrames, -5);
}

TEST(VideoFrameRaw, RefusalsOfEveryKind) {
  // Header (4), stamp (16) and eight more bytes put the total at 28; the length is at 48 and the
  // subtitle length at 68, after the 16 data bytes.
  constexpr std::size_t kTotal = 4 + 16 + 8;
  constexpr std::size_t kLength = 4 + 16 + 28;
  constexpr std::size_t kSubtitleLength = kLength + 4 + 16;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t cut;  // bytes removed from the end
    // refusedHeader expects false, the two error outcomes expect the matching exception, and reads
    // expects true.
    enum { refusedHeader, archiveError, fileError, reads } outcome;
  } cases[] = {
      {"header 1", 0, 1, 0, Case::refusedHeader},
      {"total 100001", kTotal, 100001, 0, Case::archiveError},
      {"total -1", kTotal, 0xFFFFFFFF, 0, Case::archiveError},
      {"total 0", kTotal, 0, 0, Case::reads},
      {"subtitles 0xA00001", kSubtitleLength, 0xA00001, 0, Case::archiveError},
      {"subtitles -1", kSubtitleLength, 0xFFFFFFFF, 0, Case::archiveError},
      {"subtitles beyond the file", kSubtitleLength, 0xA00000, 0, Case::fileError},
      {"length beyond the file", kLength, 0xFFFFFFF0, 0, Case::fileError},
      {"cut inside the data", 0, 0xFFFFFFFF, 20, Case::fileError},
      {"cut inside the stamp", 0, 0xFFFFFFFF, 70, Case::fileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes record = RawRecordOfGolden("");
    // The cut is applied after the patch, so a patch never lands past the end.
    Put32(record, c.at, c.value);
    record.resize(record.size() - c.cut);
    platform::MemFile file(record);
    VideoFrame frame;
    switch (c.outcome) {
      case Case::refusedHeader:
        EXPECT_FALSE(frame.ReadRaw(file, true, false));
        break;
      case Case::archiveError:
        EXPECT_THROW(frame.ReadRaw(file, true, false), ArchiveError);
        break;
      case Case::fileError:
        EXPECT_THROW(frame.ReadRaw(file, true, false), platform::FileError);
        break;
      case Case::reads:
        EXPECT_TRUE(frame.ReadRaw(file, true, false));
        break;
    }
  }
}

// Media buffers as the home of the data.

TEST(VideoFrameBuffer, AttachedBuffersGiveFormatColourAndData) {
  relio::test::CountingAllocator allocator;
  Quilm::MultimediaFrameFactory factory(&allocator);
  struct Case {
    const char* format;
    std::int32_t expectedFormat;
    std::int32_t expectedColor;
  } cases[] = {{"YUV420", -3, 1}, {"YUV422", 0, 1}, {"GRAY", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    VideoFrame frame;
    Quilm::IPlanarBuffer* planar =
        factory.CreatePlanarBuffer(c.format, 8, 2, 2, 0, 0, 0, 1704164645006ull, 4, 2);
    ASSERT_NE(planar, nullptr);
    frame.AttachBuffer(planar);
    EXPECT_EQ(frame.m_nFormat, c.expectedFormat);
    EXPECT_EQ(frame.m_bColor, c.expectedColor);
    EXPECT_EQ(frame.m_cbData, 12u);
    // The planes lie together, so the frame points into the buffer's block rather than copying.
    EXPECT_EQ(frame.m_pData, planar->GetPlane0());
    EXPECT_EQ(frame.m_nWidth, 4);
    // 2024-01-02 03:04:05.006 UTC is 06:04:05.006 three hours east.
    EXPECT_EQ(frame.m_tssTime, TimeStamp(2, 1, 2024, 6, 4, 5, 6));
  }
  // Each frame released its buffer when it went out of scope.
  EXPECT_EQ(allocator.Live(), 0);

  VideoFrame compressed;
  Quilm::ICompressedBuffer* jpeg = factory.CreateCompressedBuffer("JPEG", 100, 0, 0);
  // A given stamp replaces the buffer's own time, which is 0 here.
  compressed.AttachBuffer(jpeg, &kStamp);
  EXPECT_EQ(compressed.m_nFormat, VideoFrame::kCompressed);
  EXPECT_EQ(compressed.m_cbData, 100u);
  EXPECT_EQ(compressed.m_tssTime, kStamp);

  // A composite buffer cannot hold a frame: logged and released at once.
  relio::test::LogCapture log;
  VideoFrame refused;
  // The log names the buffer's type number.
  refused.AttachBuffer(factory.CreateCompositeBuffer("X", 10, 0, 0, 0, 0));
  EXPECT_EQ(refused.GetBuffer(), nullptr);
  EXPECT_EQ(log.Count("[VIDEOFRAME] Unsupported MultimediaBuffer type: 1"), 1);
  // The compressed buffer is still held by the frame compressed.
  EXPECT_EQ(allocator.Live(), 1);  // only the compressed buffer
}

// A planar buffer of another make, whose planes lie apart from each other; the test owns it.
class ApartPlanes final : public Quilm::IPlanarBuffer {
 public:
  Tarvik2::IContract* Lookup(const char*) override { return nullptr; }
  std::uint64_t GetTime() const override { return 0; }
  const char* GetFormatName() const override { return "YUV420"; }
  std::uint32_t GetType() const override { return Quilm::kPlanarBufferType; }
  void Release() override { ++released; }
  std::uint8_t* GetPlane0() override { return planes[0].data(); }
  std::uint8_t* GetPlane1() override { return planes[1].data(); }
  std::uint8_t* GetPlane2() override { return planes[2].data(); }
  std::uint32_t GetPlaneSize0() const override { return 100; }
  std::uint32_t GetPlaneSize1() const override { return 25; }
  std::uint32_t GetPlaneSize2() const override { return 25; }
  std::uint32_t GetValue1() const override { return 0; }
  std::uint32_t GetValue2() const override { return 0; }
  std::uint32_t GetValue3() const override { return 0; }
  std::int32_t GetWidth() const override { return 10; }
  std::int32_t GetHeight() const override { return 10; }

  // Each plane has its own vector and a distinct fill byte, so the copy's plane order is visible.
  std::vector<std::uint8_t> planes[3] = {std::vector<std::uint8_t>(100, 0xAB),
                                         std::vector<std::uint8_t>(25, 0x11),
                                         std::vector<std::uint8_t>(25, 0x22)};
  // Counts Release calls; the test owns the object, so Release frees nothing.
  int released = 0;
};

// Planes that do not follow each other are copied in order into memory the frame owns, and the
// buffer is released at once.
TEST(VideoFrameBuffer, PlanesThatDoNotFollowEachOtherAreCopied) {
  ApartPlanes planar;
  VideoFrame frame;
  frame.AttachBuffer(&planar);
  EXPECT_EQ(frame.GetBuffer(), nullptr);
  EXPECT_EQ(planar.released, 1);
  EXPECT_TRUE(frame.OwnsData());
  ASSERT_EQ(frame.m_cbData, 150u);
  // Plane 0 fills 0 to 99, plane 1 starts at 100 and plane 2 at 125.
  EXPECT_EQ(frame.m_pData[99], 0xAB);
  EXPECT_EQ(frame.m_pData[100], 0x11);
  EXPECT_EQ(frame.m_pData[125], 0x22);

  // The factory's buffers keep their planes together, an empty middle plane too: the frame uses the block.
  relio::test::CountingAllocator allocator;
  Quilm::MultimediaFrameFactory factory(&allocator);
  // Sizes 16, 0 and 8 lie together in one block, so the frame keeps the buffer with 24 bytes.
  Quilm::IPlanarBuffer* together = factory.CreatePlanarBuffer("YUV420", 16, 0, 8, 0, 0, 0, 0, 4, 4);
  frame.AttachBuffer(together);
  EXPECT_EQ(frame.GetBuffer(), together);
  EXPECT_EQ(frame.m_pData, together->GetPlane0());
  EXPECT_EQ(frame.m_cbData, 24u);
  // Attaching nullptr releases the buffer held before.
  frame.AttachBuffer(nullptr);
  EXPECT_EQ(allocator.Live(), 0);
}

// A shallow copy takes the buffer from its source and leaves it empty; a deep copy owns a copy of
// the data and holds no buffer.
TEST(VideoFrameBuffer, ShallowCopyMovesTheBufferAndDeepCopyOwnsItsData) {
  relio::test::CountingAllocator allocator;
  Quilm::MultimediaFrameFactory factory(&allocator);
  {
    VideoFrame source;
    source.AttachBuffer(factory.CreatePlanarBuffer("YUV422", 16, 0, 0, 0, 0, 0, 0, 4, 2), &kStamp);
    Quilm::IMultimediaBuffer* buffer = source.GetBuffer();
    VideoFrame shallow(source, VideoFrame::Copy::shallow);
    EXPECT_EQ(shallow.GetBuffer(), buffer);
    EXPECT_EQ(shallow.m_tssTime, kStamp);
    EXPECT_EQ(shallow.m_cbData, 16u);
    EXPECT_EQ(source.GetBuffer(), nullptr);
    EXPECT_EQ(source.m_pData, nullptr);
    EXPECT_EQ(source.m_cbData, 0u);

    VideoFrame deep(shallow, VideoFrame::Copy::deep);
    EXPECT_TRUE(deep.OwnsData());
    EXPECT_NE(deep.m_pData, shallow.m_pData);
    EXPECT_EQ(deep.GetBuffer(), nullptr);
    // The deep copy takes no allocator block; only the moved buffer is live.
    EXPECT_EQ(allocator.Live(), 1);
  }
  // The shallow copy released the buffer when the scope ended.
  EXPECT_EQ(allocator.Live(), 0);
}

}  // namespace
