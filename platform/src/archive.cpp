/*
 * Archive stores values and object graphs to an ArchiveStream through buffer_, or loads them back,
 * in a mode fixed at construction. Lengths, strings and counts use encodings that widen behind
 * escape values. An object is written in full once and then referred to by index tag; a class is
 * written once as a name record and then referred to by index. Loading keeps a table with entry 0
 * as null and one reference held on each object read until ReleaseLoadTable. Sizes announced by
 * the peer are checked against limits_ before memory grows.
 */
#include <platform/archive.h>

#include <algorithm>

#include <platform/archive_code_page.h>
#include <platform/runtime_class_registry.h>

namespace platform {
namespace {

constexpr std::uint16_t kNullTag = 0x0000;
constexpr std::uint16_t kBigTag = 0x7FFF;    // a 32-bit tag follows
constexpr std::uint16_t kClassTag = 0x8000;  // set on class references
// This tag precedes a class record (schema, name length, name), which is written the first time a
// class is stored.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
// Indexes stay at or below this value, which keeps them clear of the class flag bit in 32-bit
// tags.
constexpr std::uint32_t kMaxIndex = 0x3FFFFFFEu;
// Memory for data announced by the peer grows by at most this much ahead of the bytes that arrived.
constexpr std::size_t kGrowStep = 64 * 1024;

[[noreturn]] void Fail(ArchiveError::Cause cause, const std::string& text) {
  throw ArchiveError(cause, text);
}

// A length or count too large for its 16-bit field follows it as 32 bits, or as an all-ones
// 32-bit escape and then 64 bits.
void WriteWideLength(Archive& archive, std::uint64_t value) {
  // Values up to 0xFFFFFFFE take 4 bytes. 0xFFFFFFFF itself is the escape, so exactly 0xFFFFFFFF
  // is written as the escape followed by 8 bytes.
  if (value < 0xFFFFFFFFu) {
    archive.WriteU32(static_cast<std::uint32_t>(value));
  } else {
    archive.WriteU32(0xFFFFFFFFu);
    archive.WriteU64(value);
  }
}

std::uint64_t ReadWideLength(Archive& archive) {
  const std::uint32_t longLength = archive.ReadU32();
  if (longLength < 0xFFFFFFFFu) {
    return longLength;
  }
  return archive.ReadU64();
}

}  // namespace

// capacity_ is at least 16 bytes. buffer_ has kScanSlack extra bytes beyond it.
Archive::Archive(ArchiveStream& stream, Mode mode, std::size_t bufferSize, ArchiveLimits limits)
    : stream_(stream),
      mode_(mode),
      limits_(limits),
      capacity_(std::max<std::size_t>(bufferSize, 16)),
      buffer_(capacity_ + kScanSlack) {
  loadTable_.reserve(16);
  // Entry 0 stands for the null tag, so load indexes start at 1 like the store indexes that
  // ResetMaps starts at 1.
  loadTable_.push_back({LoadEntry::Kind::null, 0, nullptr, nullptr});
}

Archive::~Archive() {
  ReleaseLoadTable();
}

void Archive::RequireStoring() const {
  if (!IsStoring()) {
    Fail(ArchiveError::readOnly, "archive is loading");
  }
}

void Archive::RequireLoading() const {
  if (!IsLoading()) {
    Fail(ArchiveError::writeOnly, "archive is storing");
  }
}

// ---- raw bytes ----

void Archive::WriteBeyondBuffer(const void* data, std::size_t size) {
  // Buffered bytes are flushed first to keep their order. Data of at least capacity_ bytes then
  // goes straight to the stream, and smaller data goes into the now-empty buffer.
  RequireStoring();
  Flush();
  if (size >= capacity_) {
    stream_.Write(data, size);
  } else {
    AppendToBuffer(data, size);
  }
}

void Archive::Fill(std::size_t size) {
  RequireLoading();
  // Unread bytes are moved to the front so that the read below can fill the rest of capacity_.
  // Callers ask for at most capacity_ bytes.
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (begin_ != 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < size) {
    // A blocking stream is asked only for the shortfall, so it does not wait for bytes that were
    // never sent. Other streams are asked for as much as fits.
    const std::size_t wanted = stream_.IsBlocking() ? size - end_ : capacity_ - end_;
    const std::size_t got = stream_.Read(buffer_.data() + end_, wanted);
    if (got == 0) {
      Fail(ArchiveError::endOfFile, "stream ended inside an object");
    }
    end_ += got;
  }
}

void Archive::ReadBeyondBuffer(void* data, std::size_t size) {
  RequireLoading();
  auto* bytes = static_cast<std::uint8_t*>(data);
  // Expects size to be at least the buffered count: the buffered bytes are drained first. A
  // remainder up to capacity_ is loaded through Fill, and a larger one is read straight into the
  // destination.
  const std::size_t buffered = end_ - begin_;
  TakeFromBuffer(bytes, buffered);
  bytes += buffered;
  size -= buffered;
  if (size <= capacity_) {
    Fill(size);
    TakeFromBuffer(bytes, size);
    return;
  }
  while (size != 0) {
    const std::size_t got = stream_.Read(bytes, size);
    if (got == 0) {
      Fail(ArchiveError::endOfFile, "stream ended inside an object");
    }
    bytes += got;
    size -= got;
  }
}

template <typename Container>
void Archive::ReadGrowing(Container& out, std::uint64_t size) {
  out.clear();
  while (out.size() < size) {
    const std::size_t old = out.size();
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(kGrowStep, size - old));
    out.resize(old + step);
    Read(reinterpret_cast<std::uint8_t*>(out.data()) + old * sizeof(out[0]), step * sizeof(out[0]));
  }
}

void Archive::ReadBlock(std::uint64_t size, std::vector<std::uint8_t>& out) {
  // The limit is checked before any memory is reserved for the block.
  if (size > limits_.maxBlockBytes) {
    Fail(ArchiveError::limitExceeded, "block of " + std::to_string(size) + " bytes exceeds the limit");
  }
  ReadGrowing(out, size);
}

void Archive::Flush() {
  RequireStoring();
  if (end_ != 0) {
    const std::size_t size = end_;
    // end_ is cleared before the stream write, so a throwing write drops the buffered bytes rather
    // than having a later Flush send them again.
    end_ = 0;
    stream_.Write(buffer_.data(), size);
  }
}

void Archive::Close() {
  // Only a storing archive flushes; a loading one just leaves its unread bytes.
  if (IsStoring()) {
    Flush();
  }
}

void Archive::Abort() {
  // Drops the buffered bytes in either mode without writing them.
  begin_ = end_ = 0;
}

// ---- strings and counts ----

void Archive::AssignText(std::string& text, std::string_view from) {
  // Clearing and appending reuses the text's memory without the general replace path of assign.
  text.clear();
  text.append(from.data(), from.size());
}

void Archive::WriteLongString(std::string_view text) {
  const std::uint64_t size = text.size();
  // Lengths below 0xFF take one byte. Below 0xFFFE they take 0xFF plus 16 bits, so 300 is written
  // as 0xFF then 300. Longer ones take 0xFF, 0xFFFF and a wide length. 0xFFFE is kept free because
  // ReadStringLength reads it as the wide-text marker.
  if (size < 0xFF) {
    WriteU8(static_cast<std::uint8_t>(size));
  } else if (size < 0xFFFE) {
    WriteU8(0xFF);
    WriteU16(static_cast<std::uint16_t>(size));
  } else {
    WriteU8(0xFF);
    WriteU16(0xFFFF);
    WriteWideLength(*this, size);
  }
  Write(text.data(), text.size());
}

std::uint64_t Archive::ReadStringLength(bool& wide) {
  const std::uint8_t byteLength = ReadU8();
  if (byteLength < 0xFF) {
    return byteLength;
  }
  const std::uint16_t wordLength = ReadU16();
  // The marker is honoured only once. After it, a second 0xFFFE is taken as a plain length of
  // 0xFFFE units.
  if (wordLength == 0xFFFE && !wide) {
    wide = true;  // the length that follows counts 16-bit units
    return ReadStringLength(wide);
  }
  if (wordLength < 0xFFFF) {
    return wordLength;
  }
  return ReadWideLength(*this);
}

void Archive::ReadAnyString(std::string& text) {
  bool wide = false;
  const std::uint64_t length = ReadStringLength(wide);
  // The wide limit is halved because each unit takes two bytes.
  if (length > (wide ? limits_.maxStringBytes / 2 : limits_.maxStringBytes)) {
    Fail(ArchiveError::limitExceeded, "text of " + std::to_string(length) + " characters exceeds the limit");
  }
  if (wide) {
    std::vector<std::uint16_t> units;
    ReadGrowing(units, length);
    // Units are rebuilt from little-endian byte order whatever the host order is.
    for (std::uint16_t& unit : units) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&unit);
      unit = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    text = ConvertWideToAnsi(units);
  } else {
    ReadGrowing(text, length);
  }
  // Cuts the text at its first NUL. When there is none, find returns npos and min keeps the whole
  // size.
  text.resize(std::min(text.find('\0'), text.size()));
}

void Archive::WriteCount(std::uint64_t count) {
  // 0xFFFF is the escape to a wide count, so counts up to 0xFFFE take 2 bytes.
  if (count < 0xFFFF) {
    WriteU16(static_cast<std::uint16_t>(count));
    return;
  }
  WriteU16(0xFFFF);
  WriteWideLength(*this, count);
}

std::uint64_t Archive::ReadCount() {
  std::uint64_t count = ReadU16();
  if (count == 0xFFFF) {
    count = ReadWideLength(*this);
  }
  if (count > limits_.maxCount) {
    Fail(ArchiveError::limitExceeded, "count " + std::to_string(count) + " exceeds the limit");
  }
  return count;
}

// ---- objects: storing ----

std::uint32_t Archive::NextIndex() {
  // Classes and objects share one numbering, in the order they are first written. This matches the
  // order in which ReadClassRecord and ReadNewObject push entries when loading.
  if (storeCount_ > kMaxIndex) {
    Fail(ArchiveError::badIndex, "too many objects in one archive");
  }
  return storeCount_++;
}

void Archive::WriteIndexTag(std::uint32_t index, std::uint32_t classFlag) {
  // Index 5 as a class becomes the 16-bit tag 0x8005. Index 40000 becomes 0x7FFF followed by 32
  // bits, where bit 31 marks a class.
  if (index < kBigTag) {
    WriteU16(static_cast<std::uint16_t>(index | (classFlag != 0 ? kClassTag : 0)));
  } else {
    WriteU16(kBigTag);
    WriteU32(index | classFlag);
  }
}

void Archive::WriteObject(RuntimeObject* object) {
  RequireStoring();
  if (object == nullptr) {
    WriteU16(kNullTag);
    return;
  }
  // storeMap_ is searched linearly. It holds both object and class addresses in one list.
  const auto find = [this](const void* key) {
    return std::find_if(storeMap_.begin(), storeMap_.end(),
                        [key](const auto& entry) { return entry.first == key; });
  };
  if (const auto known = find(object); known != storeMap_.end()) {
    WriteIndexTag(known->second, 0);
    return;
  }
  const RuntimeClass& cls = object->GetRuntimeClass();
  if (const auto knownClass = find(&cls); knownClass != storeMap_.end()) {
    WriteIndexTag(knownClass->second, kBigClassTag);
  } else {
    WriteU16(kNewClassTag);
    // Schema and name length are written as 16 bits. On loading, ReadClassRecord refuses names of
    // kMaxClassNameLength or more.
    WriteU16(static_cast<std::uint16_t>(cls.schema));
    WriteU16(static_cast<std::uint16_t>(cls.name.size()));
    Write(cls.name.data(), cls.name.size());
    storeMap_.emplace_back(&cls, NextIndex());
  }
  // The object's index is taken before Serialize, so a reference back to it from within its own
  // data is written as a reference. ReadNewObject matches this by pushing the entry before
  // Serialize.
  storeMap_.emplace_back(object, NextIndex());
  object->Serialize(*this, cls.schema);
}

// ---- objects: loading ----

RuntimeObject* Archive::ReadObject(const RuntimeClass& required) {
  RequireLoading();
  const std::uint16_t tag = ReadU16();
  if (tag == kNullTag) {
    return nullptr;
  }
  if (tag == kNewClassTag) {
    return ReadNewObject(ReadClassRecord(), required);  // the record as read, not read back from the table
  }
  if (tag == kBigTag) {
    const std::uint32_t bigTag = ReadU32();
    // In a 32-bit tag, bit 31 marks a class reference.
    if ((bigTag & kBigClassTag) != 0) {
      return ReadNewObject(LoadClassEntry(bigTag & ~kBigClassTag), required);
    }
    return ReadObjectReference(bigTag, required);
  }
  if ((tag & kClassTag) != 0) {
    return ReadNewObject(LoadClassEntry(tag & ~kClassTag), required);
  }
  return ReadObjectReference(tag, required);
}

Archive::LoadEntry Archive::ReadClassRecord() {
  const std::uint16_t schema = ReadU16();
  const std::uint16_t nameLength = ReadU16();
  if (nameLength >= kMaxClassNameLength) {
    Fail(ArchiveError::badClass, "class name too long");
  }
  // The name is looked up where it lies in the buffer when it is all there.
  char name[kMaxClassNameLength];
  std::string_view className;
  // The view into buffer_ stays valid only until the next read, so FindClass uses it before
  // anything else is read. Otherwise the name is copied into the stack array, which fits because
  // nameLength is below its size.
  if (HasBufferedToRead(nameLength)) {
    className = std::string_view(reinterpret_cast<const char*>(buffer_.data() + begin_), nameLength);
    begin_ += nameLength;
  } else {
    Read(name, nameLength);
    className = std::string_view(name, nameLength);
  }
  // Whether the class is of the class required is checked when its object is read.
  const RuntimeClass* cls = FindClass(className);
  if (cls == nullptr) {
    Fail(ArchiveError::badClass, "unknown class " + std::string(className));
  }
  // A versionable class accepts any stored schema; others need an exact match.
  if (!cls->versionable && schema != cls->schema) {
    Fail(ArchiveError::badSchema,
         "class " + std::string(className) + " with schema " + std::to_string(schema));
  }
  if (loadTable_.size() > kMaxIndex) {
    Fail(ArchiveError::badIndex, "too many objects in one archive");
  }
  const LoadEntry entry{LoadEntry::Kind::cls, schema, cls, nullptr};
  // The class entry is recorded so that later tags carrying the class flag can refer to it by
  // index.
  loadTable_.push_back(entry);
  return entry;
}

const RuntimeClass* Archive::FindClass(std::string_view name) {
  // Class names are short: compared in place, without a library call.
  const auto same = [name](std::string_view known) {
    return known.size() == name.size() &&
           std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) { return a == b; });
  };
  // Repeated lookups of the same name skip the registry. After a failed lookup lastClassFound_ is
  // null, so the next call looks up again.
  if (lastClassFound_ == nullptr || !same(lastClassFound_->name)) {
    lastClassFound_ = RuntimeClassRegistry::Instance().Find(name);
  }
  return lastClassFound_;
}

Archive::LoadEntry Archive::LoadClassEntry(std::uint32_t index) const {
  // Index 0, object entries and failed entries are all refused as class references.
  if (index >= loadTable_.size() || loadTable_[index].kind != LoadEntry::Kind::cls) {
    Fail(ArchiveError::badIndex, "class reference " + std::to_string(index) + " to nothing read");
  }
  return loadTable_[index];
}

RuntimeObject* Archive::ReadNewObject(const LoadEntry& classEntry, const RuntimeClass& required) {
  const RuntimeClass& cls = *classEntry.cls;
  const std::uint32_t schema = classEntry.schema;
  if (!cls.IsDerivedFrom(required)) {
    Fail(ArchiveError::badClass, "class " + std::string(cls.name) + " is not of the class required");
  }
  if (loadTable_.size() > kMaxIndex) {
    Fail(ArchiveError::badIndex, "too many objects in one archive");
  }
  // The table holds one reference and the caller receives another.
  RuntimeObject* object = cls.create();
  object->RetainReference();  // the table's reference
  const std::size_t index = loadTable_.size();
  try {
    loadTable_.push_back({LoadEntry::Kind::object, schema, &cls, object});
    object->Serialize(*this, schema);
  } catch (...) {
    // The check covers a push_back that threw before adding the entry. Marking the entry as failed
    // makes later references to it fail instead of reaching a released object. Both references,
    // the table's and the caller's, are then released.
    if (index < loadTable_.size()) {
      loadTable_[index] = {LoadEntry::Kind::failed, 0, nullptr, nullptr};
    }
    object->ReleaseReference();
    object->ReleaseReference();
    throw;
  }
  return object;
}

RuntimeObject* Archive::ReadObjectReference(std::uint32_t index, const RuntimeClass& required) {
  // Only object entries resolve. Each returned object gets a new reference, so the caller owns one
  // reference per ReadObject result.
  if (index >= loadTable_.size() || loadTable_[index].kind != LoadEntry::Kind::object) {
    Fail(ArchiveError::badIndex, "object reference " + std::to_string(index) + " to nothing read");
  }
  RuntimeObject* object = loadTable_[index].object;
  if (!object->IsKindOf(required)) {
    Fail(ArchiveError::badClass, "object reference of another class");
  }
  object->RetainReference();
  return object;
}

void Archive::ReleaseLoadTable() {
  for (LoadEntry& entry : loadTable_) {
    if (entry.kind == LoadEntry::Kind::object) {
      entry.object->ReleaseReference();
    }
  }
  // Keeps only the null entry 0.
  loadTable_.resize(1);
}

void Archive::ResetMaps() {
  ReleaseLoadTable();
  storeMap_.clear();
  // Index 0 is the null tag, so store numbering restarts at 1.
  storeCount_ = 1;
  if (longText_.capacity() > capacity_) {
    std::string().swap(longText_);  // a long text read as a view is not kept beyond its object
  }
}

}  // namespace platform
