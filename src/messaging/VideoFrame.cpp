/*
 * Holds one video picture with its channel, local timestamp, tick delay, frame counters, geometry,
 * format, colour and time-zone bias, and moves it through two encodings: an archive stream
 * (SerializeFrame) and a raw little-endian record (ComposeRaw, WriteRaw, ReadRaw). The picture
 * bytes are owned in one of three ways: allocated through the allocator kept in allocator_, held
 * through an attached multimedia buffer in buffer_, or borrowed as a bare pointer with neither
 * set, which FreeData only forgets. SerializeFrame's storing branch, BuildRawRecord and both
 * WriteRaw overloads validate every field before any byte is written, and both readers validate
 * each field as it is read, throwing ArchiveError or FileError. Any writer sends a frame whose
 * m_pData is null with a data length of zero, whatever m_cbData says.
 */
#include "messaging/VideoFrame.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include <platform/archive_error.h>
#include <platform/mem_file.h>
#include <platform/process_info.h>

#include "messaging/FrameArchive.h"
#include "messaging/TimeZoneBias.h"
#include "runtime/CalcTime.h"
#include "runtime/Debug.h"
#include "runtime/FormatText.h"
#include "runtime/RegistryKey.h"
#include "runtime/SelectAllocator.h"
#include "runtime/TickClock.h"

namespace {

// Factory that the runtime class entry points at: it yields a default frame (local-now stamp,
// stored bias) that a read then fills.
platform::RuntimeObject* CreateVideoFrame() {
  return new VideoFrame;
}

// Logs the cause, then throws a generic ArchiveError; every refusal of a field in this file ends
// here or in RefuseBeyondLimit, so a refused frame never returns to its caller.
[[noreturn]] void Refuse(const std::string& cause) {
  QIV_DEBUG_LOCATION("Throwing exception cause is: %s", cause.c_str());
  throw platform::ArchiveError(platform::ArchiveError::generic, cause);
}

// The lower 32 bits of the millisecond tick count, as the frame's delay field keeps it.
std::int32_t TickCount32() {
  // Casting through uint32 keeps only the low 32 bits: a tick count of 0x100000005 gives 5, and
  // counts from 2^31 up to 2^32 - 1 come out negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(QivTime::TickMilliseconds()));
}

// The process's bias as a frame stores it.
std::int32_t StoredBias() {
  // A bias of 0 is returned as kZeroBias; any other bias passes through unchanged.
  const std::int32_t bias = Quilm::GetTimeZoneBias();
  return bias == 0 ? VideoFrame::kZeroBias : bias;
}

bool IsValidStamp(const TimeStamp& stamp) {
  return stamp.IsValidDate() && stamp.IsValidTime();
}

// Only 0 (grey) and 1 (colour) pass; the constructor, CheckFields and both readers apply the same
// rule.
void CheckColor(std::int32_t color) {
  if (color != 0 && color != 1) Refuse(FormatText("VideoFrame bad color = %d", color));
}

// Like Refuse, but with the limitExceeded kind, so size-limit failures can be told apart from bad
// fields.
[[noreturn]] void RefuseBeyondLimit(const std::string& cause) {
  QIV_DEBUG_LOCATION("Throwing exception cause is: %s", cause.c_str());
  throw platform::ArchiveError(platform::ArchiveError::limitExceeded, cause);
}

// The format that matches `length` bytes for the geometry.
std::int32_t FormatOfLength(std::uint32_t length, std::int32_t width, std::int32_t height) {
  // Zero length counts as uncompressed. Otherwise, for 640x480 (307200 pixels): 460800 bytes is
  // planar 4:2:0, 614400 or 307200 bytes is uncompressed, and anything else, such as 50000, is
  // compressed. The product is taken in 64 bits so large geometries cannot overflow, and pixels *
  // 3 / 2 rounds down for odd pixel counts.
  if (length == 0) return VideoFrame::kUncompressed;
  const std::int64_t pixels = std::int64_t{width} * height;
  const std::int64_t n = length;
  if (n == pixels * 3 / 2) return VideoFrame::kPlanar420;
  if (n == 2 * pixels || n == pixels) return VideoFrame::kUncompressed;
  return VideoFrame::kCompressed;
}

// Little-endian fields into a composed record.
class RecordWriter {
 public:
  // The cursor advances with no bound: the caller must provide room for everything written,
  // kRawHeadSize bytes for a head or RawRecordSize() bytes for a whole record.
  explicit RecordWriter(std::uint8_t* out) : out_(out) {}
  void U32(std::uint32_t value) {
    StoreRawU32(out_, value);
    out_ += 4;
  }
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void Stamp(const TimeStamp& stamp) {
    StoreRawTimeStamp(out_, stamp);
    out_ += kRawTimeStampSize;
  }
  void Bytes(const void* data, std::size_t size) {
    // memcpy is skipped for a zero size, so a null data pointer with no length is never handed to
    // it.
    if (size != 0) std::memcpy(out_, data, size);
    out_ += size;
  }

 private:
  std::uint8_t* out_;
};

// Reading a raw record: every field must be there in full.
class RecordReader {
 public:
  // logErrors only decides whether a failure is logged; the exception is thrown either way.
  RecordReader(platform::File& file, bool logErrors) : file_(file), logErrors_(logErrors) {}

  void Bytes(void* data, std::size_t size, const std::string& what) {
    // Any count short of size, end of file included, becomes a FileError with the endOfFile kind.
    if (file_.Read(data, size) != size) ShortRead(what);
  }
  std::int32_t I32(const char* what) {
    std::uint8_t bytes[4];
    Bytes(bytes, sizeof bytes, what);
    return static_cast<std::int32_t>(LoadRawU32(bytes));
  }
  void Stamp(TimeStamp& stamp, const char* what) {
    std::uint8_t bytes[kRawTimeStampSize];
    Bytes(bytes, sizeof bytes, what);
    LoadRawTimeStamp(bytes, stamp);
  }
  [[noreturn]] void ShortRead(const std::string& what) {
    if (logErrors_) QIV_DEBUG_LOCATION("Throwing exception cause is: can't read %s", what.c_str());
    throw platform::FileError(platform::FileError::endOfFile, 0, "can't read " + what);
  }
  [[noreturn]] void Refused(const std::string& cause) {
    if (logErrors_) QIV_DEBUG_LOCATION("Throwing exception cause is: %s", cause.c_str());
    throw platform::ArchiveError(platform::ArchiveError::generic, cause);
  }
  // Bytes left in the file past the current position, checked before memory is taken for a length
  // read from the file.
  std::uint64_t Remaining() { return RawBytesLeft(file_); }

 private:
  platform::File& file_;
  bool logErrors_;
};

// "WriteRaw": missing or empty counts as 1; above 0 the record is written in one piece. Read once.
bool RawBufferMode() {
  // A function-local static, so the registry is read once per process (with the 32-bit view) and
  // later changes are not seen. A value of 0 or below selects piecewise writes; 1 or more, and a
  // missing key, select one block.
  static const bool bufferMode = [] {
    RegistryKey key(Quilm::kVideoSettingsKey, false, platform::KEY_READ | platform::KEY_WOW64_32KEY);
    const int value = key.IsOpen() ? key.QueryInt("WriteRaw", 1) : 1;
    if (QivLog::CDebug* logger = QivLog::GetProcessLogger()) {
      logger->LogInfo("[VIDEOFRAME][Serialize][WriteRaw] m_bufferMode = %s.", value > 0 ? "true" : "false");
    }
    return value > 0;
  }();
  return bufferMode;
}

// The part of the timing texts after the camera id.
std::string FrameSizeText(std::int32_t chan, std::uint32_t recordSize) {
  // The size is truncated to whole kilobytes: a 1536-byte record reads as 1 KB.
  return FormatText("%d. Frame size:%u KB.", chan, recordSize / 1024);
}

}  // namespace

constinit const platform::RuntimeClass VideoFrame::kClass{"VideoFrame", 2, true, &CNetObject::kClass,
                                                          &CreateVideoFrame};

VideoFrame::VideoFrame() : bias_(StoredBias()) {
  m_tssTime.SetLocalNow();
}

// Every argument is checked before any member other than name_ is set. When length is 0 and both
// sides are positive, length is derived: 640x480 in colour gives 640*2*480 = 614400, which
// FormatOfLength then classifies as uncompressed. A product above 32 bits is refused with the
// width message.
VideoFrame::VideoFrame(std::string name, std::int32_t chan, const void* data, std::int32_t color,
                       std::uint32_t length, std::int32_t width, std::int32_t height, int copy)
    : name_(std::move(name)) {
  if (chan < 0) Refuse(FormatText("VideoFrame bad chan = %d", chan));
  if (width < -1) Refuse(FormatText("VideoFrame bad width = %d", width));
  if (height < -1) Refuse(FormatText("VideoFrame bad height = %d", height));
  CheckColor(color);
  if (length == 0 && width > 0 && height > 0) {
    const std::uint64_t computed =
        std::uint64_t(width) * static_cast<std::uint64_t>(color + 1) * std::uint64_t(height);
    if (computed > 0xFFFFFFFFu) Refuse(FormatText("VideoFrame bad width = %d", width));
    length = static_cast<std::uint32_t>(computed);
  }
  const std::int32_t format = FormatOfLength(length, width, height);
  // A grey picture whose length is 1.5 times its pixel count (640x480 grey with 460800 bytes) is
  // refused, since planar 4:2:0 must be colour.
  if (format == kPlanar420 && color == 0)
    Refuse(FormatText("VideoFrame bad format/color = %d/%d", format, color));
  m_tssTime.SetLocalNow();
  // The stamp is checked right after being set from the clock, so a clock the date and time checks
  // reject fails construction.
  if (!IsValidStamp(m_tssTime)) Refuse("VideoFrame bad tss");

  m_nChan = chan;
  m_bColor = color;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  // The tick count at construction goes into the delay field; the bias is taken again from the
  // process.
  m_lDelay = TickCount32();
  bias_ = StoredBias();
  m_cbData = length;
  // With copy == 1 and a length, the frame owns a fresh copy. Otherwise it borrows the caller's
  // pointer, leaving allocator_ and buffer_ unset, so FreeData never frees it and the caller must
  // keep it alive. With null data, m_pData stays unset and writers send no bytes, although
  // m_cbData keeps the length.
  if (data != nullptr) {
    if (copy == 1 && length != 0) {
      TakeCopyOf(static_cast<const std::uint8_t*>(data), length);
    } else {
      m_pData = static_cast<std::uint8_t*>(const_cast<void*>(data));
    }
  }
}

// A deep copy duplicates the bytes into its own allocation. A shallow copy either takes over the
// source's buffer or borrows the source's pointer.
VideoFrame::VideoFrame(VideoFrame& source, Copy kind)
    : CNetObject(source),
      m_nChan(source.m_nChan),
      m_tssTime(source.m_tssTime),
      m_lDelay(source.m_lDelay),
      m_nFrameNumber(source.m_nFrameNumber),
      m_nTotalFrames(source.m_nTotalFrames),
      m_bColor(source.m_bColor),
      m_nWidth(source.m_nWidth),
      m_nHeight(source.m_nHeight),
      m_nFormat(source.m_nFormat),
      m_cbData(source.m_cbData),
      m_nReserved(source.m_nReserved),
      name_(source.name_),
      secondText_(source.secondText_),
      subtitles_(source.subtitles_),
      bias_(source.bias_) {
  if (kind == Copy::deep) {
    // When no copy is taken, m_cbData ends up 0: either the pointer was null, or the length was
    // already 0.
    if (source.m_pData != nullptr && source.m_cbData != 0) {
      TakeCopyOf(source.m_pData, source.m_cbData);
    } else {
      m_cbData = source.m_pData != nullptr ? source.m_cbData : 0;
    }
  } else if (source.buffer_ != nullptr) {
    // The buffer's ownership moves to the new frame and the source is left with no data, so only
    // one frame ever releases it. AttachBuffer rebuilds the pointer and geometry from the buffer
    // while keeping the source's stamp.
    Quilm::IMultimediaBuffer* buffer = source.buffer_;
    source.buffer_ = nullptr;
    source.m_pData = nullptr;
    source.m_cbData = 0;
    AttachBuffer(buffer, &source.m_tssTime);
  } else {
    // allocator_ is not copied, so only the source frees these bytes; this copy must not outlive
    // the source's data.
    m_pData = source.m_pData;
  }
}

VideoFrame::~VideoFrame() {
  FreeData();
}

// Allocated bytes go back to the allocator that made them, and borrowed pointers are only dropped.
// buffer_ is cleared before Release so the frame never points at a released buffer. m_cbData is
// left as it was; callers reset it.
void VideoFrame::FreeData() {
  if (allocator_ != nullptr && m_pData != nullptr) allocator_->Free(m_pData);
  allocator_ = nullptr;
  m_pData = nullptr;
  if (buffer_ != nullptr) {
    Quilm::IMultimediaBuffer* buffer = buffer_;
    buffer_ = nullptr;
    buffer->Release();
  }
}

// The allocator is chosen on each call and remembered so Free reaches the same one. Earlier data
// is not freed here, so callers run FreeData first or start from an empty frame. On failure no
// member changes.
bool VideoFrame::AllocData(std::uint32_t length) {
  Quilm::IAllocator* allocator = Quilm::SelectAllocator();
  auto* data = static_cast<std::uint8_t*>(allocator->Alloc(length));
  if (data == nullptr) return false;
  m_pData = data;
  allocator_ = allocator;
  return true;
}

// m_cbData is set only once the copy is in place, so a refused allocation leaves the old length.
void VideoFrame::TakeCopyOf(const std::uint8_t* data, std::uint32_t length) {
  if (!AllocData(length))
    Refuse(FormatText("Out of memory. Can't allocate memory for VideoFrame size=%d", int(length)));
  std::memcpy(m_pData, data, length);
  m_cbData = length;
}

// The bias goes in the high 16 bits and the colour in the low 16: a bias of -60 (0xFFC4) with
// colour 1 gives 0xFFC40001.
std::int32_t VideoFrame::GetColorWord() const {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(bias_)) << 16) |
                                   static_cast<std::uint16_t>(m_bColor));
}

// The bias is replaced only when the high half is non-zero, so a bare word of 0 or 1 keeps the
// frame's current bias. A low half above 1, such as 0x0003, is left for CheckColor to refuse.
void VideoFrame::SetColorWord(std::int32_t word) {
  const auto bits = static_cast<std::uint32_t>(word);
  m_bColor = static_cast<std::int32_t>(bits & 0xFFFFu);
  if (bits > 0xFFFFu) bias_ = static_cast<std::int16_t>(bits >> 16);
}

// Adds the bias in minutes to the stamp's epoch milliseconds: a bias of 60 adds 3600000. Any
// std::exception from the conversion yields 0.
std::int64_t VideoFrame::GetUtcMs() const {
  try {
    return m_tssTime.ToEpochMs() + std::int64_t{GetBias()} * 60000;
  } catch (const std::exception&) {
    return 0;
  }
}

// Current data is dropped first, and a null buffer leaves an empty frame. Without a stamp
// argument, the buffer's milliseconds are split: 5123 becomes 5 s and 123 ms.
void VideoFrame::AttachBuffer(Quilm::IMultimediaBuffer* buffer, const TimeStamp* stamp) {
  FreeData();
  m_cbData = 0;
  if (buffer == nullptr) return;
  buffer_ = buffer;
  if (stamp != nullptr) {
    m_tssTime = *stamp;
  } else {
    const std::uint64_t ms = buffer->GetTime();
    m_tssTime = TimeStamp(static_cast<std::time_t>(ms / 1000), static_cast<std::uint32_t>(ms % 1000));
  }
  const std::uint32_t type = buffer->GetType();
  if (auto* planar = dynamic_cast<Quilm::IPlanarBuffer*>(buffer);
      planar != nullptr && type == Quilm::kPlanarBufferType) {
    // An unrecognised format name keeps the frame's previous format and colour, while the geometry
    // is still taken from the buffer.
    const std::string_view formatName = planar->GetFormatName();
    if (formatName == "YUV420") {
      m_nFormat = kPlanar420;
      m_bColor = 1;
    } else if (formatName == "YUV422") {
      m_nFormat = kUncompressed;
      m_bColor = 1;
    } else if (formatName == "GRAY") {
      m_nFormat = kUncompressed;
      m_bColor = 0;
    }
    m_nWidth = planar->GetWidth();
    m_nHeight = planar->GetHeight();
    const std::uint32_t sizes[3] = {planar->GetPlaneSize0(), planar->GetPlaneSize1(),
                                    planar->GetPlaneSize2()};
    std::uint8_t* planes[3] = {planar->GetPlane0(), planar->GetPlane1(), planar->GetPlane2()};
    const std::uint64_t total = std::uint64_t{sizes[0]} + sizes[1] + sizes[2];
    // The frame reads its data as one block from the first plane: planes must follow each other (an empty
    // plane takes no room, whether or not it has a place).
    bool contiguous = total <= 0xFFFFFFFFu && (planes[0] != nullptr || total == 0);
    // With sizes 100, 25 and 25 at p, p+100 and p+125, each plane starts where the last one ended,
    // so the frame points into the buffer and keeps it. An empty plane does not advance the
    // expected end.
    std::uint8_t* end = contiguous && planes[0] != nullptr ? planes[0] + sizes[0] : nullptr;
    for (int i = 1; i < 3 && contiguous; ++i) {
      if (sizes[i] == 0) continue;
      contiguous = planes[i] != nullptr && planes[i] == end;
      end += sizes[i];
    }
    // A null first plane with a total of 0 also lands here, leaving m_pData null and a length of
    // 0.
    if (contiguous) {
      m_pData = planes[0];
      m_cbData = static_cast<std::uint32_t>(total);
    } else if (total <= 0xFFFFFFFFu) {
      // Planes elsewhere (or missing): copied one after the other, a missing plane as zeros.
      if (AllocData(static_cast<std::uint32_t>(total))) {
        std::uint8_t* at = m_pData;
        for (int i = 0; i < 3; ++i) {
          if (planes[i] != nullptr) {
            std::memcpy(at, planes[i], sizes[i]);
          } else {
            std::memset(at, 0, sizes[i]);
          }
          at += sizes[i];
        }
        // Once copied, the frame owns its bytes and releases the buffer at once. If allocation
        // fails, or the total exceeds 32 bits, the buffer stays attached with no data and a length
        // of 0.
        buffer_ = nullptr;
        buffer->Release();
        m_cbData = static_cast<std::uint32_t>(total);
      }
    }
    return;
  }
  if (auto* compressed = dynamic_cast<Quilm::ICompressedBuffer*>(buffer);
      compressed != nullptr && type == Quilm::kCompressedBufferType) {
    // Compressed data is used in place, and the buffer stays attached until FreeData.
    m_nFormat = kCompressed;
    m_pData = compressed->GetData();
    m_cbData = compressed->GetDataSize();
    return;
  }
  QIV_DEBUG_LOCATION("[VIDEOFRAME] Unsupported MultimediaBuffer type: %d", static_cast<int>(type));
  // An unsupported buffer is released at once, leaving the frame empty.
  buffer_ = nullptr;
  buffer->Release();
}

void VideoFrame::Serialize(platform::Archive& archive, std::uint32_t schema) {
  SerializeFrame(archive, schema);
}

void VideoFrame::SerializeFrame(platform::Archive& archive, std::uint32_t schema) {
  // Storing ignores schema and always ends with subtitles, the layout that loading expects for
  // schema 2. The colour word carries the bias, and data goes out in kBlockSize blocks.
  if (archive.IsStoring()) {
    // Nothing of a frame its reader would refuse is written.
    CheckFields(false);
    CheckStreamText(archive, name_, "name");
    CheckStreamText(archive, secondText_, "second text");
    CheckStreamText(archive, subtitles_, "subtitles");
    CheckStreamBlock(archive, m_pData != nullptr ? m_cbData : 0, "data");
    archive.WriteString(name_);
    archive.WriteI32(m_nChan);
    archive.WriteString(secondText_);
    WriteTimeStamp(archive, m_tssTime);
    archive.WriteI32(m_lDelay);
    archive.WriteI32(m_nFrameNumber);
    archive.WriteI32(m_nTotalFrames);
    archive.WriteI32(GetColorWord());
    archive.WriteI32(m_nWidth);
    archive.WriteI32(m_nHeight);
    archive.WriteI32(m_nFormat);
    // A frame without data (a length computed from its geometry) sends none.
    const std::uint32_t length = m_pData != nullptr ? m_cbData : 0;
    archive.WriteU32(length);
    WriteDataBlocks(archive, m_pData, length, kBlockSize);
    archive.WriteString(subtitles_);
    return;
  }

  // Schema 1 has no trailing subtitles; any other schema is refused before any member changes.
  if (schema != 1 && schema != 2) {
    throw platform::ArchiveError(platform::ArchiveError::badSchema,
                                 "VideoFrame schema " + std::to_string(schema) + " is not supported");
  }
  // Each field is checked as soon as it is read, with the same rules as CheckFields(false). A
  // refusal leaves the fields already read changed.
  archive.ReadString(name_);
  m_nChan = archive.ReadI32();
  if (m_nChan < 0) Refuse(FormatText("VideoFrame bad chan = %d", m_nChan));
  archive.ReadString(secondText_);
  ReadTimeStamp(archive, m_tssTime);
  if (!IsValidStamp(m_tssTime)) Refuse("VideoFrame bad tss");
  m_lDelay = archive.ReadI32();
  m_nFrameNumber = archive.ReadI32();
  m_nTotalFrames = archive.ReadI32();
  if (m_nTotalFrames < -kMaxStreamTotalFrames || m_nTotalFrames > kMaxStreamTotalFrames) {
    Refuse(FormatText("VideoFrame bad totalframes = %d", m_nTotalFrames));
  }
  SetColorWord(archive.ReadI32());
  CheckColor(m_bColor);
  m_nWidth = archive.ReadI32();
  if (m_nWidth < -1) Refuse(FormatText("VideoFrame bad width = %d", m_nWidth));
  m_nHeight = archive.ReadI32();
  if (m_nHeight < -1) Refuse(FormatText("VideoFrame bad height = %d", m_nHeight));
  m_nFormat = archive.ReadI32();
  if (m_nFormat == kPlanar420 || m_nFormat == kPlanarOther) {
    if (m_bColor == 0) Refuse(FormatText("VideoFrame bad format/color = %d/%d", m_nFormat, m_bColor));
  } else if (m_nFormat != kUncompressed && m_nFormat != kCompressed) {
    Refuse(FormatText("VideoFrame bad format = %d", m_nFormat));
  }
  const std::uint32_t length = archive.ReadU32();
  // Old data is dropped before the length check, so a refused length leaves an empty frame rather
  // than stale bytes.
  FreeData();
  m_cbData = 0;
  // The archive's block limit is applied before any allocation, so a large length in the stream
  // takes no memory.
  if (length > archive.limits().maxBlockBytes) {
    throw platform::ArchiveError(platform::ArchiveError::limitExceeded,
                                 "VideoFrame data of " + std::to_string(length) + " bytes exceeds the limit");
  }
  if (length != 0) {
    if (!AllocData(length))
      Refuse(FormatText("Out of memory. Can't allocate memory for VideoFrame size=%d", int(length)));
    ReadDataBlocks(archive, m_pData, length, kBlockSize);
    m_cbData = length;
  }
  // For schema 1, subtitles_ is not touched.
  if (schema == 2) archive.ReadString(subtitles_);
}

// Raw records carry no channel, so raw mode skips it. Total frames must lie between 0 and
// kMaxRawTotalFrames in raw mode, and within plus or minus kMaxStreamTotalFrames for the stream.
// Only stream mode refuses grey planar pictures.
void VideoFrame::CheckFields(bool raw) const {
  if (!raw && m_nChan < 0) Refuse(FormatText("VideoFrame bad chan = %d", m_nChan));
  if (!IsValidStamp(m_tssTime)) Refuse("VideoFrame bad tss");
  if (raw && (m_nTotalFrames < 0 || m_nTotalFrames > kMaxRawTotalFrames)) {
    Refuse(FormatText("VideoFrame bad totalframes = %d. Should be in range (0, 100000)", m_nTotalFrames));
  }
  if (!raw && (m_nTotalFrames < -kMaxStreamTotalFrames || m_nTotalFrames > kMaxStreamTotalFrames)) {
    Refuse(FormatText("VideoFrame bad totalframes = %d", m_nTotalFrames));
  }
  CheckColor(m_bColor);
  if (m_nWidth < -1) Refuse(FormatText("VideoFrame bad width = %d", m_nWidth));
  if (m_nHeight < -1) {
    Refuse(raw ? FormatText("VideoFrame bad height = %d. Should be in range (0,3000)", m_nHeight)
               : FormatText("VideoFrame bad height = %d", m_nHeight));
  }
  if (m_nFormat == kPlanar420 || m_nFormat == kPlanarOther) {
    // Only the stream's reader asks planar pictures for colour.
    if (!raw && m_bColor == 0) Refuse(FormatText("VideoFrame bad format/color = %d/%d", m_nFormat, m_bColor));
  } else if (m_nFormat != kUncompressed && m_nFormat != kCompressed) {
    Refuse(FormatText("VideoFrame bad format = %d", m_nFormat));
  }
}

void VideoFrame::CheckStreamText(const platform::Archive& archive, const std::string& text,
                                 const char* what) {
  // Texts longer than the archive's string limit are refused before anything is written.
  if (text.size() > archive.limits().maxStringBytes) {
    RefuseBeyondLimit(std::string("VideoFrame ") + what + " of " + std::to_string(text.size()) +
                      " bytes exceeds the limit");
  }
}

void VideoFrame::CheckStreamBlock(const platform::Archive& archive, std::uint64_t size, const char* what) {
  // The data length also goes out as a U32, so anything above 32 bits is refused even under a
  // larger limit.
  if (size > archive.limits().maxBlockBytes || size > 0xFFFFFFFFu) {
    RefuseBeyondLimit(std::string("VideoFrame ") + what + " of " + std::to_string(size) +
                      " bytes exceeds the limit");
  }
}

void VideoFrame::CheckRawRecord() const {
  CheckFields(true);
  // The subtitle cap matches the one ReadRaw enforces, so a written record can be read back.
  if (subtitles_.size() > static_cast<std::size_t>(kMaxSubtitleLength)) {
    Refuse("VideoFrame bad subtitles len = " + std::to_string(subtitles_.size()));
  }
  const std::uint64_t length = m_pData != nullptr ? m_cbData : 0;
  // The sum is taken in 64 bits; this check must run before RawRecordSize, whose 32-bit sum would
  // wrap.
  const std::uint64_t size = length + subtitles_.size() + kRawRecordOverhead;
  if (size > 0xFFFFFFFFu) Refuse("VideoFrame raw record of " + std::to_string(size) + " bytes is too large");
}

std::uint32_t VideoFrame::RawRecordSize() const {
  const std::uint32_t length = m_pData != nullptr ? m_cbData : 0;
  // Data, subtitles and kRawRecordOverhead in 32 bits; valid only after CheckRawRecord has passed.
  return length + static_cast<std::uint32_t>(subtitles_.size()) + kRawRecordOverhead;
}

std::uint32_t VideoFrame::ComposeRawHead(std::uint8_t* out) const {
  RecordWriter writer(out);
  // The -1 header tells ReadRaw that a subtitle section follows; the name, channel and second text
  // are not part of a raw record.
  writer.I32(-1);
  writer.Stamp(m_tssTime);
  for (std::int32_t value :
       {m_lDelay, m_nFrameNumber, m_nTotalFrames, GetColorWord(), m_nWidth, m_nHeight, m_nFormat}) {
    writer.I32(value);
  }
  // Returns the length written into the head, so callers know how many data bytes follow.
  const std::uint32_t length = m_pData != nullptr ? m_cbData : 0;
  writer.U32(length);
  return length;
}

// Performs no checks of its own: callers run CheckRawRecord and size out to RawRecordSize() first.
void VideoFrame::ComposeRaw(std::uint8_t* out) const {
  const std::uint32_t length = ComposeRawHead(out);
  RecordWriter writer(out + kRawHeadSize);
  writer.Bytes(m_pData, length);
  writer.I32(static_cast<std::int32_t>(subtitles_.size()));
  writer.Bytes(subtitles_.data(), subtitles_.size());
}

std::vector<std::uint8_t> VideoFrame::BuildRawRecord() const {
  CheckRawRecord();
  std::vector<std::uint8_t> record(RawRecordSize());
  ComposeRaw(record.data());
  return record;
}

// resize keeps the vector's capacity, so a caller passing the same block for many frames avoids an
// allocation each time.
void VideoFrame::WriteRaw(platform::File& file, std::vector<std::uint8_t>& block) const {
  CheckRawRecord();
  block.resize(RawRecordSize());
  ComposeRaw(block.data());
  file.Write(block.data(), block.size());
}

// Same bytes as ComposeRaw, written through up to four Write calls with no buffer of the whole
// record.
void VideoFrame::WriteRawFields(platform::File& file) const {
  std::uint8_t head[kRawHeadSize];
  const std::uint32_t length = ComposeRawHead(head);
  file.Write(head, sizeof head);
  if (length != 0) file.Write(m_pData, length);
  std::uint8_t subtitleLength[4];
  RecordWriter(subtitleLength).I32(static_cast<std::int32_t>(subtitles_.size()));
  file.Write(subtitleLength, sizeof subtitleLength);
  if (!subtitles_.empty()) file.Write(subtitles_.data(), subtitles_.size());
}

// A MemFile always gets the piecewise path; other files get one block or pieces according to
// RawBufferMode. Each CalcTime covers the scope it is declared in.
void VideoFrame::WriteRaw(platform::File& file) const {
  CheckRawRecord();
  const std::string sizeText = FrameSizeText(m_nChan, RawRecordSize());
  if (dynamic_cast<platform::MemFile*>(&file) != nullptr) {
    CalcTime timing("[VIDEOFRAME][MEMFILE] FLUSHING video frame to disk takes too long. Camera id:" +
                    sizeText);
    WriteRawFields(file);
    return;
  }
  CalcTime timing(
      "[VIDEOFRAME][CFILE] FLUSHING video frame to disk takes too long (serializing). Camera id:" + sizeText);
  if (RawBufferMode()) {
    const std::uint32_t size = RawRecordSize();
    // nothrow new turns an allocation failure into an ArchiveError that names the sizes, instead
    // of std::bad_alloc.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) {
      const std::string cause = FormatText(
          "Out of memory. Can't allocate memory to save VideoFrame size = %d, m_nChan = %d, m_nFrameNumber = "
          "%d, "
          "m_cbData = %d",
          static_cast<int>(size), m_nChan, m_nFrameNumber, static_cast<int>(m_cbData));
      QIV_DEBUG_LOCATION("[VIDEOFRAME] [Serialize] Throwing exception cause is: %s", cause.c_str());
      throw platform::ArchiveError(platform::ArchiveError::generic, cause);
    }
    ComposeRaw(block.get());
    CalcTime saving(
        "[VIDEOFRAME][CFILE] FLUSHING video frame to disk takes too long (save to file). Camera id:" +
        sizeText);
    file.Write(block.get(), size);
  } else {
    CalcTime saving(
        "[VIDEOFRAME][CFILE][RAW] FLUSHING video frame to disk takes too long (save to file). Camera id:" +
        sizeText);
    WriteRawFields(file);
  }
}

// A header other than 0 or -1 returns false without throwing, after four bytes have been read and
// before any member changes. Header 0 has no subtitle section; -1 has one. Any later failure
// throws and leaves the fields read so far changed.
bool VideoFrame::ReadRaw(platform::File& file, bool readData, bool logErrors) {
  RecordReader reader(file, logErrors);
  const std::int32_t header = reader.I32("VideoFrame header");
  if (header != 0 && header != -1) {
    if (logErrors) {
      const std::string cause =
          FormatText("VideoFrame bad file header = 0x%0x", static_cast<unsigned>(header));
      QIV_DEBUG_LOCATION("VideoFrame uncomplete serialization. Simply return from serialize cause is: %s",
                         cause.c_str());
    }
    return false;
  }
  reader.Stamp(m_tssTime, "m_tssTime");
  if (!IsValidStamp(m_tssTime)) reader.Refused("VideoFrame bad tss");
  m_lDelay = reader.I32("m_lDelay");
  m_nFrameNumber = reader.I32("m_nFrameNumber");
  m_nTotalFrames = reader.I32("m_nTotalFrames");
  if (m_nTotalFrames < 0 || m_nTotalFrames > kMaxRawTotalFrames) {
    reader.Refused(
        FormatText("VideoFrame bad totalframes = %d. Should be in range (0, 100000)", m_nTotalFrames));
  }
  SetColorWord(reader.I32("m_bColor"));
  if (m_bColor != 0 && m_bColor != 1) reader.Refused(FormatText("VideoFrame bad color = %d", m_bColor));
  m_nWidth = reader.I32("m_nWidth");
  if (m_nWidth < -1) reader.Refused(FormatText("VideoFrame bad width = %d", m_nWidth));
  m_nHeight = reader.I32("m_nHeight");
  if (m_nHeight < -1)
    reader.Refused(FormatText("VideoFrame bad height = %d. Should be in range (0,3000)", m_nHeight));
  m_nFormat = reader.I32("m_nFormat");
  if (m_nFormat != kUncompressed && m_nFormat != kCompressed && m_nFormat != kPlanarOther &&
      m_nFormat != kPlanar420) {
    reader.Refused(FormatText("VideoFrame bad format = %d", m_nFormat));
  }
  // The length is read as signed and cast, so a negative value becomes a huge unsigned one that
  // the Remaining check rejects.
  const auto length = static_cast<std::uint32_t>(reader.I32("VideoFrame m_cbData"));
  FreeData();
  m_cbData = 0;
  const std::string dataName =
      FormatText("VideoFrame m_pData. m_cbData = %lu", static_cast<unsigned long>(length));
  // The length comes from the file: no memory is taken for bytes the file does not hold.
  if (length > reader.Remaining()) reader.ShortRead(dataName);
  if (readData) {
    if (length != 0) {
      if (!AllocData(length)) {
        reader.Refused(
            FormatText("Out of memory. Process used %lu Mb. Can't allocate memory for VideoFrame size = %lu",
                       static_cast<unsigned long>(platform::GetProcessResidentBytes() >> 20),
                       static_cast<unsigned long>(length)));
      }
      reader.Bytes(m_pData, length, dataName);
    }
    // With readData false, the body is skipped by a seek, but m_cbData still gets the length while
    // m_pData stays null, which every writer treats as no data.
    m_cbData = length;
  } else {
    try {
      file.Seek(length, platform::File::SeekFrom::current);
    } catch (const platform::FileError&) {
      if (logErrors)
        QIV_DEBUG_LOCATION("Throwing exception cause is: %s", "can't seek for skip VideoFrame body");
      throw;
    }
    m_cbData = length;
  }
  // Cleared first, so a record with header 0 leaves no subtitles from an earlier read.
  subtitles_.clear();
  if (header == -1) {
    const std::int32_t subtitleLength = reader.I32("sutitles length");
    if (subtitleLength < 0 || subtitleLength > kMaxSubtitleLength) {
      reader.Refused(FormatText("VideoFrame bad subtitles len = %d", subtitleLength));
    }
    const std::string textName = FormatText("sutitles from archive. Subtitle length=%d", subtitleLength);
    // The subtitle length is checked against the bytes left before the string is resized to it.
    if (static_cast<std::uint64_t>(subtitleLength) > reader.Remaining()) reader.ShortRead(textName);
    subtitles_.resize(static_cast<std::size_t>(subtitleLength));
    reader.Bytes(subtitles_.data(), subtitles_.size(), textName);
  }
  return true;
}
