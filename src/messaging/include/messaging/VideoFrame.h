#pragma once
// VideoFrame: one picture of a camera channel, raw or compressed, with its time stamp, frame counters,
// geometry, format and an optional subtitle text. A net object of the object stream, and also a raw record
// in frame files. The data lives in memory from the process's frame allocator or in a media buffer.
//
// Everything a frame reads comes from a peer or a file: each field is checked as it is read, and the data
// length against the archive's block limit (or the bytes left in the file) before any memory is taken.
// A refused frame raises platform::ArchiveError (generic cause; limitExceeded for a length beyond the
// limit), a short file platform::FileError. The writers refuse the same way, before they write anything,
// what the matching reader would refuse: a frame is never written in a form that cannot be read back.
#include <cstdint>
#include <string>
#include <vector>

#include <platform/file.h>

#include "messaging/MultimediaInterfaces.h"
#include "messaging/NetObject.h"
#include "runtime/IAllocator.h"
#include "runtime/TimeStamp.h"

class VideoFrame : public CNetObject {
 public:
  static const platform::RuntimeClass kClass;  // "VideoFrame", versionable schema 2
  static constexpr std::uint32_t kBlockSize = 30720;
  // The stored bias value that stands for a bias of 0.
  static constexpr std::int32_t kZeroBias = 10000;
  static constexpr std::int32_t kMaxStreamTotalFrames = 110000;
  static constexpr std::int32_t kMaxRawTotalFrames = 100000;
  static constexpr std::int32_t kMaxSubtitleLength = 0xA00000;
  // Bytes of a raw record besides the data and the subtitle text.
  static constexpr std::uint32_t kRawRecordOverhead = 56;

  enum Format : std::int32_t { kPlanar420 = -3, kPlanarOther = -1, kUncompressed = 0, kCompressed = 1 };
  enum class Copy { deep, shallow };

  // The frame the object stream builds: texts empty, numbers 0, no data, the current time.
  VideoFrame();
  // A frame of `data` (may be null). A length of 0 becomes width x (colour + 1) x height for a positive
  // geometry. With `copy` 1 and a non-zero length the data is copied into memory of the frame allocator,
  // else the frame points at it without owning it. Refused arguments raise platform::ArchiveError.
  VideoFrame(std::string name, std::int32_t chan, const void* data, std::int32_t color, std::uint32_t length,
             std::int32_t width, std::int32_t height, int copy);
  // Deep: every field, the data copied into memory the new frame owns. Shallow: every field; a media buffer
  // the source holds passes to the new frame (the source is left without buffer and data), other data is
  // shared without ownership.
  VideoFrame(VideoFrame& source, Copy kind);
  ~VideoFrame() override;
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
  void Serialize(platform::Archive& archive, std::uint32_t schema) override;

  // Frees owned data, releases a held buffer and takes `buffer` as the home of the data: a planar buffer
  // ("YUV420", "YUV422", "GRAY") or a compressed one. Another type is logged and released. The time
  // stamp is `stamp`, else the buffer's time in local time.
  void AttachBuffer(Quilm::IMultimediaBuffer* buffer, const TimeStamp* stamp = nullptr);
  Quilm::IMultimediaBuffer* GetBuffer() const { return buffer_; }

  // Low 16 bits: colour; high 16 bits: the bias as a signed 16-bit number (10000 standing for 0).
  std::int32_t GetColorWord() const;
  // Colour from the low half; the bias from the high half when it is not 0.
  void SetColorWord(std::int32_t word);
  // The time-zone bias in minutes (0 for the stored 10000).
  std::int32_t GetBias() const { return bias_ == kZeroBias ? 0 : bias_; }
  // The frame's time in milliseconds since 1970-01-01 UTC; 0 when the stamp is no real date.
  std::int64_t GetUtcMs() const;

  // Raw record (file form): header -1, stamp, numbers, data, subtitle length and text.
  std::uint32_t RawRecordSize() const;
  std::vector<std::uint8_t> BuildRawRecord() const;
  // Composes the record in `block` (resized to fit) and writes it in one call.
  void WriteRaw(platform::File& file, std::vector<std::uint8_t>& block) const;
  // A memory file gets the fields one by one; another file the whole record in one write (buffer mode,
  // the "WriteRaw" setting) or field by field. Each is timed.
  void WriteRaw(platform::File& file) const;
  // Reads one record; with `readData` false the data is skipped. False (logged when `logErrors`) for a
  // header other than 0 and -1; other refusals raise as the stream does.
  bool ReadRaw(platform::File& file, bool readData, bool logErrors);

  const std::string& GetName() const { return name_; }
  const std::string& GetSecondText() const { return secondText_; }
  const std::string& GetSubtitles() const { return subtitles_; }
  void SetSubtitles(std::string text) { subtitles_ = std::move(text); }
  bool OwnsData() const { return allocator_ != nullptr; }

  std::int32_t m_nChan = 0;
  TimeStamp m_tssTime;
  std::int32_t m_lDelay = 0;
  std::int32_t m_nFrameNumber = 0;
  std::int32_t m_nTotalFrames = 0;
  std::int32_t m_bColor = 0;
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::int32_t m_nFormat = 0;
  std::uint32_t m_cbData = 0;
  std::uint8_t* m_pData = nullptr;
  std::int32_t m_nReserved = 0;  // copied with the frame, never sent

 protected:
  // Writes or reads the frame's own body; VideoFrameEx adds its part after it.
  void SerializeFrame(platform::Archive& archive, std::uint32_t schema);
  // A text or a counted block the stream's reader would refuse as beyond its limits raises limitExceeded
  // (logged), so that it is refused before anything of the body is written.
  static void CheckStreamText(const platform::Archive& archive, const std::string& text, const char* what);
  static void CheckStreamBlock(const platform::Archive& archive, std::uint64_t size, const char* what);

 private:
  void FreeData();
  // Takes `length` bytes of the frame allocator as the frame's own data (m_cbData is left to the caller);
  // false when the allocator gives none.
  bool AllocData(std::uint32_t length);
  void TakeCopyOf(const std::uint8_t* data, std::uint32_t length);
  // Raises, as the reader of the stream body (raw: of the raw record) would on reading them, for fields
  // outside what it takes. Writers check first, so that they write nothing a reader refuses.
  void CheckFields(bool raw) const;
  // The fields, the subtitle length and the record size: what the raw record's reader and its size take.
  void CheckRawRecord() const;
  // The fixed head of a raw record, up to and with the data length, which it returns.
  static constexpr std::size_t kRawHeadSize = 52;
  std::uint32_t ComposeRawHead(std::uint8_t* out) const;
  void ComposeRaw(std::uint8_t* out) const;
  void WriteRawFields(platform::File& file) const;

  std::string name_;
  std::string secondText_;
  Quilm::IAllocator* allocator_ = nullptr;  // where owned data came from; null when the frame owns none
  std::string subtitles_;
  Quilm::IMultimediaBuffer* buffer_ = nullptr;
  std::int32_t bias_ = kZeroBias;
};
