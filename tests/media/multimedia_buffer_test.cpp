// Media buffers: lookup by interface name, plane layout, memory from and back to the factory's allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "counting_allocator.h"
#include "messaging/AlignedMemory.h"
#include "messaging/ContractName.h"
#include "messaging/MultimediaFrameFactory.h"

namespace {

using relio::test::CountingAllocator;

// Each row asks one object for one interface name: Lookup must hand back the very pointer it was
// asked on when the name is answered, and nullptr otherwise.
TEST(MultimediaBuffer, LookupAnswersExactlyTheNamesOfEachClass) {
  CountingAllocator allocator;
  Quilm::MultimediaFrameFactory factory(&allocator);
  // The arguments are the format name, three plane sizes, three further values, the time, the
  // width and the height.
  Quilm::IPlanarBuffer* planar = factory.CreatePlanarBuffer("YUV420", 8, 2, 2, 0, 0, 0, 0, 4, 2);
  Quilm::ICompressedBuffer* compressed = factory.CreateCompressedBuffer("JPEG", 4, 0, 0);
  // The last of the three trailing values comes back from GetExtraValue3, checked below.
  Quilm::ICompressedGeometryColorSpaceBuffer* geo =
      factory.CreateCompressedGeoCSBuffer("H264", 4, 0, 0, 1, 2, 3);
  Quilm::ICompositeBuffer* composite = factory.CreateCompositeBuffer("MUX", 4, 0, 0, 0, 0);
  Quilm::IAudioBuffer* audio = factory.CreateAudioBuffer("PCM", 4, 0, 0);
  struct Case {
    Tarvik2::IContract* object;
    const char* name;
    bool answers;
  } cases[] = {
      {planar, "Tarvik2::IContract", true},
      {planar, "QIV8::IContract", true},
      {planar, "Quilm::IMultimediaBuffer", true},
      {planar, "Quilm::IPlanarBuffer", true},
      {planar, "Quilm::IAudioBuffer", false},
      {planar, "QIV8::IPlanarBuffer", false},  // only Tarvik2 names have the old form
      {planar, "Tarvik2::IPlanarBuffer", false},
      {compressed, "Quilm::ICompressedBuffer", true},
      {compressed, "Quilm::ICompressedGeometryColorSpaceBuffer", false},
      {geo, "Quilm::ICompressedBuffer", true},
      {geo, "Quilm::ICompressedGeometryColorSpaceBuffer", true},
      {composite, "Quilm::ICompositeBuffer", true},
      {composite, "Quilm::IMultimediaBuffer", true},
      {audio, "Quilm::IAudioBuffer", true},
      {audio, "Quilm::ICompressedBuffer", false},
      {&factory, "Quilm::IMultimediaFrameFactory", true},
      {&factory, "QIV8::IContract", true},
      {&factory, "Quilm::IMultimediaBuffer", false},
      {audio, "", false},
      {audio, nullptr, false},
  };
  // Lookup is called through the Tarvik2::IContract base, so a true row compares against that same
  // base pointer, with no adjusted address.
  for (const Case& c : cases) {
    // A null name gets the label "null" so the trace still has readable text.
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    // The empty name and the null name are both expected to be refused rather than matched.
    EXPECT_EQ(c.object->Lookup(c.name), c.answers ? c.object : nullptr);
  }
  EXPECT_EQ(planar->GetType(), Quilm::kPlanarBufferType);
  EXPECT_EQ(compressed->GetType(), Quilm::kCompressedBufferType);
  // The geometry and colour-space buffer reports the plain compressed type, so only Lookup of its
  // own name tells it apart from a compressed buffer.
  EXPECT_EQ(geo->GetType(), Quilm::kCompressedBufferType);
  EXPECT_EQ(composite->GetType(), Quilm::kCompositeBufferType);
  EXPECT_EQ(audio->GetType(), Quilm::kAudioBufferType);
  EXPECT_EQ(geo->GetExtraValue3(), 3u);
  // Five creations leave five live blocks in the counting allocator, one per buffer.
  EXPECT_EQ(allocator.Live(), 5);
  for (Quilm::IMultimediaBuffer* buffer :
       std::initializer_list<Quilm::IMultimediaBuffer*>{planar, compressed, geo, composite, audio}) {
    // Release goes through the common media-buffer interface, whatever the class.
    buffer->Release();
  }
  // Every block went back to the allocator it came from.
  EXPECT_EQ(allocator.Live(), 0);
}

// The planes share one block in order; a plane of size 0 reports nullptr, and each later plane
// starts at plane 0 plus the sizes before it.
TEST(MultimediaBuffer, EveryPlaneWithASizeFollowsThePlanesBeforeIt) {
  CountingAllocator allocator;
  Quilm::MultimediaFrameFactory factory(&allocator);
  struct Case {
    std::uint32_t sizes[3];
    bool hasPlane1, hasPlane2;
  } cases[] = {
      {{100, 20, 30}, true, true},
      {{16, 0, 8}, false, true},  // an empty middle plane leaves the last one its place
      {{100, 20, 0}, true, false},
      {{0, 0, 0}, false, false},
  };
  // For {16, 0, 8}, plane 1 is nullptr and plane 2 sits at plane 0 + 16 + 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizes[1]);
    Quilm::IPlanarBuffer* planar =
        factory.CreatePlanarBuffer("YUV420", c.sizes[0], c.sizes[1], c.sizes[2], 1, 2, 3, 42, 10, 20);
    // ASSERT stops this case before a null buffer is dereferenced.
    ASSERT_NE(planar, nullptr);
    ASSERT_NE(planar->GetPlane0(), nullptr);
    EXPECT_EQ(planar->GetPlane1(), c.hasPlane1 ? planar->GetPlane0() + c.sizes[0] : nullptr);
    EXPECT_EQ(planar->GetPlane2(), c.hasPlane2 ? planar->GetPlane0() + c.sizes[0] + c.sizes[1] : nullptr);
    EXPECT_EQ(planar->GetPlaneSize2(), c.sizes[2]);
    // The block has 4096 bytes beyond the planes: the last one may be written in full.
    planar->GetPlane0()[c.sizes[0] + c.sizes[1] + c.sizes[2] + 4095] = 1;
    // The time is the eighth argument (42) and the height the last (20).
    EXPECT_EQ(planar->GetTime(), 42u);
    EXPECT_STREQ(planar->GetFormatName(), "YUV420");
    EXPECT_EQ(planar->GetHeight(), 20);
    // Each buffer is released within its own case, so the count checked at the end covers every
    // case.
    planar->Release();
  }
  // Plane sizes whose block would not fit in 32 bits are refused.
  EXPECT_EQ(factory.CreatePlanarBuffer("YUV420", 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
  // The refused creation holds no block either.
  EXPECT_EQ(allocator.Live(), 0);
}

// A zero-size compressed buffer is made with no data; every other refusal returns nullptr, and
// nothing is left live.
TEST(MultimediaBuffer, CreationFailsWithoutMemoryExceptEmptyCompressedBuffers) {
  CountingAllocator allocator;
  Quilm::MultimediaFrameFactory factory(&allocator);
  // Size 0 still yields a compressed buffer, whose data pointer is null and size 0.
  Quilm::ICompressedBuffer* empty = factory.CreateCompressedBuffer("JPEG", 0, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(empty->GetDataSize(), 0u);
  empty->Release();
  // Composite and audio buffers need their block: size 0 gets none from the allocator.
  EXPECT_EQ(factory.CreateCompositeBuffer("MUX", 0, 0, 0, 0, 0), nullptr);
  // An audio buffer of size 0 is refused, like the composite one above.
  EXPECT_EQ(factory.CreateAudioBuffer("PCM", 0, 0, 0), nullptr);

  // With refuse set, the counting allocator fails every request, and each of the five creators
  // returns nullptr.
  allocator.refuse = true;
  EXPECT_EQ(factory.CreateCompositeBuffer("MUX", 10, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(factory.CreateAudioBuffer("PCM", 10, 0, 0), nullptr);
  EXPECT_EQ(factory.CreateCompressedBuffer("JPEG", 10, 0, 0), nullptr);
  EXPECT_EQ(factory.CreateCompressedGeoCSBuffer("H264", 10, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(factory.CreatePlanarBuffer("GRAY", 10, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);

  // A replaced allocator serves the next buffers; a buffer gives its block back where it came from.
  CountingAllocator other;
  // SetAllocator affects only buffers created after it.
  factory.SetAllocator(&other);
  // The last argument comes back from GetValue.
  Quilm::IAudioBuffer* audio = factory.CreateAudioBuffer("PCM", 10, 0, 7);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->GetValue(), 7u);
  EXPECT_EQ(other.Live(), 1);
  audio->Release();
  EXPECT_EQ(other.Live(), 0);
  // Release returned the block to other; the first allocator saw none of it.
  EXPECT_EQ(allocator.Live(), 0);
}

// AlignedAlloc returns nullptr for 0 bytes; otherwise it returns a 16-byte aligned block with 15
// usable bytes past the requested size.
TEST(MultimediaBuffer, AlignedPairGivesSixteenByteAlignedBlocksWithSlack) {
  EXPECT_EQ(Quilm::AlignedAlloc(0), nullptr);
  for (std::uint32_t size : {1u, 15u, 16u, 1000u}) {
    auto* block = static_cast<std::uint8_t*>(Quilm::AlignedAlloc(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    // Index size + 15 is the last slack byte, so a block without the slack would be written past
    // its end.
    block[size + 15] = 1;  // the slack is usable (ASan checks it)
    Quilm::AlignedFree(block);
  }
  // AlignedFree is expected to accept nullptr.
  Quilm::AlignedFree(nullptr);
}

}  // namespace
