#pragma once
// Interfaces of the media buffers and of the factory that creates them. Every object answers a lookup by
// interface name; the names are texts such as "Quilm::IPlanarBuffer". The order of the virtual operations
// is part of each interface.
#include <cstdint>

namespace Tarvik2 {

class IContract {
 public:
  // This object when it answers to `name` (see ContractName.h), else null.
  virtual IContract* Lookup(const char* name) = 0;

 protected:
  ~IContract() = default;
};

}  // namespace Tarvik2

namespace Quilm {

class IAllocator;

// Buffer type numbers.
enum MultimediaBufferType : std::uint32_t {
  kCompressedBufferType = 0,
  kCompositeBufferType = 1,
  kPlanarBufferType = 2,
  kAudioBufferType = 3,
};

class IMultimediaBuffer : public Tarvik2::IContract {
 public:
  // Milliseconds since 1970-01-01 UTC.
  virtual std::uint64_t GetTime() const = 0;
  // The text given at creation; a planar picture's colour format ("YUV420", "YUV422" or "GRAY").
  virtual const char* GetFormatName() const = 0;
  virtual std::uint32_t GetType() const = 0;
  // Destroys the buffer and gives its memory back to its allocator.
  virtual void Release() = 0;

 protected:
  ~IMultimediaBuffer() = default;
};

class ICompressedBuffer : public IMultimediaBuffer {
 public:
  virtual std::uint8_t* GetData() = 0;
  virtual std::uint32_t GetDataSize() const = 0;
  virtual std::uint32_t GetValue() const = 0;

 protected:
  ~ICompressedBuffer() = default;
};

class ICompressedGeometryColorSpaceBuffer : public ICompressedBuffer {
 public:
  // The geometry and colour-space values.
  virtual std::uint32_t GetExtraValue1() const = 0;
  virtual std::uint32_t GetExtraValue2() const = 0;
  virtual std::uint32_t GetExtraValue3() const = 0;

 protected:
  ~ICompressedGeometryColorSpaceBuffer() = default;
};

class ICompositeBuffer : public IMultimediaBuffer {
 public:
  virtual std::uint8_t* GetData() = 0;
  virtual std::uint32_t GetDataSize() const = 0;
  virtual std::uint32_t GetValue1() const = 0;
  virtual std::uint32_t GetValue2() const = 0;
  virtual std::uint32_t GetValue3() const = 0;

 protected:
  ~ICompositeBuffer() = default;
};

class IPlanarBuffer : public IMultimediaBuffer {
 public:
  // Null for a plane the buffer does not have.
  virtual std::uint8_t* GetPlane0() = 0;
  virtual std::uint8_t* GetPlane1() = 0;
  virtual std::uint8_t* GetPlane2() = 0;
  virtual std::uint32_t GetPlaneSize0() const = 0;
  virtual std::uint32_t GetPlaneSize1() const = 0;
  virtual std::uint32_t GetPlaneSize2() const = 0;
  virtual std::uint32_t GetValue1() const = 0;
  virtual std::uint32_t GetValue2() const = 0;
  virtual std::uint32_t GetValue3() const = 0;
  virtual std::int32_t GetWidth() const = 0;
  virtual std::int32_t GetHeight() const = 0;

 protected:
  ~IPlanarBuffer() = default;
};

class IAudioBuffer : public IMultimediaBuffer {
 public:
  virtual std::uint8_t* GetData() = 0;
  virtual std::uint32_t GetDataSize() const = 0;
  virtual std::uint32_t GetValue() const = 0;

 protected:
  ~IAudioBuffer() = default;
};

// Creates buffers with memory from its allocator; every creation gives null when anything fails.
class IMultimediaFrameFactory : public Tarvik2::IContract {
 public:
  virtual IAudioBuffer* CreateAudioBuffer(const char* formatName, std::uint32_t size, std::uint64_t time,
                                          std::uint32_t value) = 0;
  virtual IPlanarBuffer* CreatePlanarBuffer(const char* formatName, std::uint32_t planeSize0,
                                            std::uint32_t planeSize1, std::uint32_t planeSize2,
                                            std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                            std::uint64_t time, std::int32_t width, std::int32_t height) = 0;
  virtual ICompositeBuffer* CreateCompositeBuffer(const char* formatName, std::uint32_t size,
                                                  std::uint32_t value1, std::uint64_t time,
                                                  std::uint32_t value2, std::uint32_t value3) = 0;
  virtual ICompressedBuffer* CreateCompressedBuffer(const char* formatName, std::uint32_t size,
                                                    std::uint64_t time, std::uint32_t value) = 0;
  virtual ~IMultimediaFrameFactory() = default;
  virtual ICompressedGeometryColorSpaceBuffer* CreateCompressedGeoCSBuffer(
      const char* formatName, std::uint32_t size, std::uint64_t time, std::uint32_t value,
      std::uint32_t extra1, std::uint32_t extra2, std::uint32_t extra3) = 0;
};

}  // namespace Quilm
