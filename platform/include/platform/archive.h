#pragma once
// The object archive: writes and reads values, strings, counts and whole objects in the persistent object
// stream format, little-endian, over an ArchiveStream, through a buffer.
//
// Objects are written as a class header (new-class record or reference to a class written earlier in the
// same archive) followed by the body the class's Serialize writes. The archive numbers classes and objects
// with one counter, so an object written or read twice is written the second time as a reference. Channels
// reset the tables after every object (ResetMaps).
//
// Everything read comes from a peer: string lengths, counts and block sizes are checked against the limits
// before memory is taken, and memory grows only with the bytes that actually arrive.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <platform/archive_error.h>
#include <platform/archive_stream.h>
#include <platform/runtime_class.h>

namespace platform {

struct ArchiveLimits {
  std::uint64_t maxStringBytes = 16u << 20;  // one text field
  std::uint64_t maxCount = 1u << 20;         // entries of one counted collection
  std::uint64_t maxBlockBytes = 64u << 20;   // one counted byte block
};

class Archive {
 public:
  enum class Mode { store, load };
  static constexpr std::size_t kDefaultBufferSize = 4096;
  // Class names are short: a name of this length or more is refused.
  static constexpr std::size_t kMaxClassNameLength = 64;

  Archive(ArchiveStream& stream, Mode mode, std::size_t bufferSize = kDefaultBufferSize,
          ArchiveLimits limits = {});
  // Gives back the references the load table holds. Buffered bytes not flushed are dropped.
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool IsStoring() const { return mode_ == Mode::store; }
  bool IsLoading() const { return mode_ == Mode::load; }
  const ArchiveLimits& limits() const { return limits_; }

  void WriteU8(std::uint8_t value) { WriteLittleEndian(value); }
  void WriteU16(std::uint16_t value) { WriteLittleEndian(value); }
  void WriteU32(std::uint32_t value) { WriteLittleEndian(value); }
  void WriteI32(std::int32_t value) { WriteLittleEndian(static_cast<std::uint32_t>(value)); }
  void WriteU64(std::uint64_t value) { WriteLittleEndian(value); }
  std::uint8_t ReadU8() { return ReadLittleEndian<std::uint8_t>(); }
  std::uint16_t ReadU16() { return ReadLittleEndian<std::uint16_t>(); }
  std::uint32_t ReadU32() { return ReadLittleEndian<std::uint32_t>(); }
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadLittleEndian<std::uint32_t>()); }
  std::uint64_t ReadU64() { return ReadLittleEndian<std::uint64_t>(); }

  // Raw bytes. Read takes exactly `size` bytes; the stream ending first raises endOfFile.
  void Write(const void* data, std::size_t size) {
    if (HasRoomToWrite(size)) {
      AppendToBuffer(data, size);
    } else {
      WriteBeyondBuffer(data, size);
    }
  }
  void Read(void* data, std::size_t size) {
    if (HasBufferedToRead(size)) {
      TakeFromBuffer(data, size);
    } else {
      ReadBeyondBuffer(data, size);
    }
  }
  // Reads a block whose size came from the stream: refused beyond maxBlockBytes (limitExceeded).
  void ReadBlock(std::uint64_t size, std::vector<std::uint8_t>& out);

  // Text fields: a length prefix and 8-bit characters. Reading also takes the 16-bit form, converted to
  // 8-bit text; a loaded text ends at its first zero character.
  void WriteString(std::string_view text) {
    // The usual case inline: a short text that fits the buffer, behind its one-byte length. The position
    // is kept in a local: byte stores may alias the archive's own fields, which would be read again.
    const std::size_t size = text.size();
    const std::size_t end = end_;
    if (size < 0xFF && mode_ == Mode::store && capacity_ - end > size) {
      std::uint8_t* out = buffer_.data() + end;
      out[0] = static_cast<std::uint8_t>(size);
      CopyBytes(out + 1, text.data(), size);
      end_ = end + 1 + size;
    } else {
      WriteLongString(text);
    }
  }
  void ReadString(std::string& text) {
    if (std::string_view shortText; TakeBufferedShortString(shortText)) {
      AssignText(text, shortText);
    } else {
      ReadAnyString(text);
    }
  }
  // Reads a text field like ReadString, without copying it when it is short and already buffered: the view
  // stays valid until the next call on this archive.
  std::string_view ReadStringView() {
    if (std::string_view shortText; TakeBufferedShortString(shortText)) {
      return shortText;
    }
    ReadAnyString(longText_);
    return longText_;
  }
  // The number of entries of a collection; reading refuses counts beyond maxCount.
  void WriteCount(std::uint64_t count);
  std::uint64_t ReadCount();

  // Writes a null tag, a reference to an object already written, or the object's class header and body.
  void WriteObject(RuntimeObject* object);
  // Reads one object that must be of class `required` or derived from it; null for a null tag. The caller
  // gets one reference on the object, also when it was read earlier in this archive.
  RuntimeObject* ReadObject(const RuntimeClass& required);

  // Storing: hands the buffered bytes to the stream.
  void Flush();
  // Storing: flushes. Loading: nothing more is read.
  void Close();
  // Drops the buffered bytes without writing them.
  void Abort();
  // Loading: no byte read from the stream is waiting in the buffer.
  bool IsBufferEmpty() const { return begin_ == end_; }
  // Forgets every class and object written or read, so the next object starts afresh.
  void ResetMaps();

 private:
  struct LoadEntry {
    enum class Kind : std::uint8_t { null, cls, object, failed };
    Kind kind;
    std::uint32_t schema;
    const RuntimeClass* cls;
    RuntimeObject* object;
  };

  template <typename T>
  void WriteLittleEndian(T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    if (mode_ == Mode::store && capacity_ - end_ >= sizeof(T)) {
      std::memcpy(buffer_.data() + end_, bytes, sizeof(T));
      end_ += sizeof(T);
    } else {
      Write(bytes, sizeof(T));
    }
  }

  template <typename T>
  T ReadLittleEndian() {
    if (mode_ != Mode::load || end_ - begin_ < sizeof(T)) {
      Fill(sizeof(T));
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value = static_cast<T>(value | static_cast<T>(static_cast<T>(buffer_[begin_ + i]) << (8 * i)));
    }
    begin_ += sizeof(T);
    return value;
  }

  bool HasRoomToWrite(std::size_t size) const { return mode_ == Mode::store && capacity_ - end_ >= size; }
  bool HasBufferedToRead(std::size_t size) const { return mode_ == Mode::load && end_ - begin_ >= size; }
  // Callers made sure of the room or the bytes first.
  void AppendToBuffer(const void* data, std::size_t size) {
    CopyBytes(buffer_.data() + end_, data, size);
    end_ += size;
  }
  void TakeFromBuffer(void* data, std::size_t size) {
    CopyBytes(data, buffer_.data() + begin_, size);
    begin_ += size;
  }
  // Copies the few bytes of a usual field in place, with two overlapping moves of a fixed size; a library
  // call costs more than such a copy. Longer copies go to the library.
  static void CopyBytes(void* to, const void* from, std::size_t size) {
    auto* target = static_cast<std::uint8_t*>(to);
    const auto* source = static_cast<const std::uint8_t*>(from);
    if (size > 16) {
      std::memcpy(target, source, size);
    } else if (size >= 8) {
      CopyFixed<8>(target, source);
      CopyFixed<8>(target + size - 8, source + size - 8);
    } else if (size >= 4) {
      CopyFixed<4>(target, source);
      CopyFixed<4>(target + size - 4, source + size - 4);
    } else if (size != 0) {
      target[0] = source[0];
      target[size / 2] = source[size / 2];
      target[size - 1] = source[size - 1];
    }
  }
  template <std::size_t N>
  static void CopyFixed(std::uint8_t* target, const std::uint8_t* source) {
    std::uint8_t word[N];
    std::memcpy(word, source, N);
    std::memcpy(target, word, N);
  }
  // The usual case of a text field: one length byte and 8-bit characters, all already in the buffer.
  bool TakeBufferedShortString(std::string_view& text) {
    const std::size_t begin = begin_;
    const std::size_t available = end_ - begin;
    if (mode_ != Mode::load || available == 0) {
      return false;
    }
    const std::uint8_t* in = buffer_.data() + begin;
    const std::size_t length = in[0];
    if (length == 0xFF || available <= length) {
      return false;
    }
    const char* characters = reinterpret_cast<const char*>(in + 1);
    text = std::string_view(characters, LengthBeforeZero(characters, length));
    begin_ = begin + 1 + length;
    return true;
  }
  // Out of line on purpose: inlined where the length is known to be short, the copy becomes a string
  // instruction that is slow to start.
  static void AssignText(std::string& text, std::string_view from);
  // A loaded text ends at its first zero character. Scans a word at a time and may look at up to
  // kScanSlack - 1 bytes beyond `size`, so `text` must lie in the buffer.
  static std::size_t LengthBeforeZero(const char* text, std::size_t size) {
    static_assert(std::endian::native == std::endian::little,
                  "the first zero byte is the lowest flagged one");
    constexpr std::uint64_t kLowBits = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    for (std::size_t i = 0; i < size; i += sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      // Flags every zero byte; a false flag can only follow a true one, so the lowest flag is exact.
      const std::uint64_t zeros = (word - kLowBits) & ~word & kHighBits;
      if (zeros != 0) {
        return std::min(size, i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
      }
    }
    return size;
  }

  void RequireStoring() const;
  void RequireLoading() const;
  void WriteBeyondBuffer(const void* data, std::size_t size);
  void ReadBeyondBuffer(void* data, std::size_t size);
  void WriteLongString(std::string_view text);
  // Makes at least `size` (at most the buffer's capacity) unread bytes available in the buffer.
  void Fill(std::size_t size);
  template <typename Container>
  void ReadGrowing(Container& out, std::uint64_t size);
  void ReadAnyString(std::string& text);
  std::uint64_t ReadStringLength(bool& wide);

  void WriteIndexTag(std::uint32_t index, std::uint32_t classFlag);
  std::uint32_t NextIndex();
  // The class entry at `index` of the load table.
  LoadEntry LoadClassEntry(std::uint32_t index) const;
  // Reads a new-class record and adds its class entry to the load table.
  LoadEntry ReadClassRecord();
  const RuntimeClass* FindClass(std::string_view name);
  RuntimeObject* ReadNewObject(const LoadEntry& classEntry, const RuntimeClass& required);
  RuntimeObject* ReadObjectReference(std::uint32_t index, const RuntimeClass& required);
  void ReleaseLoadTable();

  ArchiveStream& stream_;
  const Mode mode_;
  const ArchiveLimits limits_;
  // Bytes kept after the buffer's capacity, so a word-wise scan may read past a text near its end.
  static constexpr std::size_t kScanSlack = sizeof(std::uint64_t);
  const std::size_t capacity_;
  std::vector<std::uint8_t> buffer_;  // capacity_ + kScanSlack bytes
  std::size_t begin_ = 0;             // loading: next unread byte
  std::size_t end_ = 0;               // loading: end of the bytes read; storing: end of the bytes written
  std::vector<LoadEntry> loadTable_;
  std::vector<std::pair<const void*, std::uint32_t>> storeMap_;  // written classes and objects
  std::uint32_t storeCount_ = 1;                                 // next store index
  const RuntimeClass* lastClassFound_ = nullptr;                 // streams repeat the same few classes
  std::string longText_;  // the last text ReadStringView could not show in the buffer
};

}  // namespace platform
