#pragma once
// The part every media buffer shares: format name, time, type, the allocator its memory came from, and
// release by destruction.
#include <cstdint>
#include <string>
#include <utility>

#include "messaging/MultimediaInterfaces.h"
#include "runtime/IAllocator.h"

namespace Quilm {

template <typename Interface>
class MultimediaBufferBase : public Interface {
 public:
  std::uint64_t GetTime() const override { return time_; }
  const char* GetFormatName() const override { return formatName_.c_str(); }
  std::uint32_t GetType() const override { return type_; }
  void Release() override { delete this; }

 protected:
  MultimediaBufferBase(IAllocator& allocator, std::uint32_t type, const char* formatName, std::uint64_t time)
      : allocator_(allocator),
        type_(type),
        formatName_(formatName != nullptr ? formatName : ""),
        time_(time) {}
  // Gives the block back to the allocator it came from.
  virtual ~MultimediaBufferBase() { allocator_.Free(block_); }
  MultimediaBufferBase(const MultimediaBufferBase&) = delete;
  MultimediaBufferBase& operator=(const MultimediaBufferBase&) = delete;

  // Takes `size` bytes from the allocator; false when it gives none.
  bool TakeBlock(std::uint32_t size) {
    block_ = static_cast<std::uint8_t*>(allocator_.Alloc(size));
    if (block_ == nullptr) return false;
    blockSize_ = size;
    return true;
  }
  std::uint8_t* block() const { return block_; }
  std::uint32_t blockSize() const { return blockSize_; }

  // Ends a Create: gives the new `buffer` a block of `size` bytes (none for size 0 when `emptyAllowed`)
  // and returns it; null, with the buffer released, when there is no buffer or the allocator gives no
  // memory.
  template <typename Buffer>
  static Buffer* WithBlock(Buffer* buffer, std::uint32_t size, bool emptyAllowed = false) {
    if (buffer == nullptr) return nullptr;
    if ((size != 0 || !emptyAllowed) && !buffer->TakeBlock(size)) {
      buffer->Release();
      return nullptr;
    }
    return buffer;
  }

 private:
  IAllocator& allocator_;
  const std::uint32_t type_;
  const std::string formatName_;
  const std::uint64_t time_;
  std::uint8_t* block_ = nullptr;
  std::uint32_t blockSize_ = 0;
};

// A buffer whose data is its whole block, with one value: audio data and compressed pictures.
template <typename Interface>
class DataValueBuffer : public MultimediaBufferBase<Interface> {
 public:
  std::uint8_t* GetData() override { return this->block(); }
  std::uint32_t GetDataSize() const override { return this->blockSize(); }
  std::uint32_t GetValue() const override { return value_; }

 protected:
  DataValueBuffer(IAllocator& allocator, std::uint32_t type, const char* formatName, std::uint64_t time,
                  std::uint32_t value)
      : MultimediaBufferBase<Interface>(allocator, type, formatName, time), value_(value) {}
  ~DataValueBuffer() override = default;

 private:
  const std::uint32_t value_;
};

}  // namespace Quilm
