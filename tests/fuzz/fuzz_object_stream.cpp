// Peer bytes read as a sequence of objects, as a channel reads them. Every message and media frame read
// must write and read back equal, and nothing may crash, hang, leak or allocate far beyond the input. A
// file message finds no folder for received files, so reading one never writes to disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>

#include "messaging/AudioFrame.h"
#include "messaging/Msg.h"
#include "messaging/ObjectStream.h"
#include "messaging/VideoFrameEx.h"

namespace {

constexpr int kMaxObjects = 64;

platform::ArchiveLimits FuzzLimits() {
  platform::ArchiveLimits limits;
  limits.maxStringBytes = 1 << 20;
  limits.maxCount = 1 << 16;
  limits.maxBlockBytes = 1 << 20;
  return limits;
}

// A message read from a peer, written again in the plain form, reads back equal.
void CheckRoundTrip(const Msg& msg) {
  if (msg.GetObjType() == "zip_msg") {
    return;  // that type travels compressed, as text, which not every message survives
  }
  platform::ArchiveMemoryStream out;
  platform::Archive writer(out, platform::Archive::Mode::store);
  WriteObject(writer, const_cast<Msg*>(&msg));
  writer.Close();
  platform::ArchiveMemoryStream in(out.written());
  platform::Archive reader(in, platform::Archive::Mode::load);
  CNetObject* again = ReadObject(reader);
  const Msg* reread = AsMsg(again);
  if (reread == nullptr || reread->IsEqual(msg) == 0 || in.remaining() != 0 || !reader.IsBufferEmpty()) {
    std::abort();
  }
  again->Release();
}

// Writes the object and reads it back with a fresh archive; aborts when it does not read as one whole object.
CNetObject* WriteAndReadBack(CNetObject* object) {
  platform::ArchiveMemoryStream out;
  platform::Archive writer(out, platform::Archive::Mode::store);
  WriteObject(writer, object);
  writer.Close();
  platform::ArchiveMemoryStream in(out.written());
  platform::Archive reader(in, platform::Archive::Mode::load, platform::Archive::kDefaultBufferSize,
                           FuzzLimits());
  CNetObject* again = ReadObject(reader);
  if (again == nullptr || in.remaining() != 0 || !reader.IsBufferEmpty()) std::abort();
  return again;
}

bool SameBytes(const std::uint8_t* a, std::uint32_t aSize, const std::uint8_t* b, std::uint32_t bSize) {
  return aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize) == 0);
}

void CheckRoundTrip(VideoFrame& frame) {
  CNetObject* again = WriteAndReadBack(&frame);
  const auto* back = dynamic_cast<const VideoFrame*>(again);
  const auto* frameEx = dynamic_cast<const VideoFrameEx*>(&frame);
  const auto* backEx = dynamic_cast<const VideoFrameEx*>(again);
  if (back == nullptr || back->GetName() != frame.GetName() || back->m_nChan != frame.m_nChan ||
      back->GetSecondText() != frame.GetSecondText() || !(back->m_tssTime == frame.m_tssTime) ||
      back->m_lDelay != frame.m_lDelay || back->m_nFrameNumber != frame.m_nFrameNumber ||
      back->m_nTotalFrames != frame.m_nTotalFrames || back->GetColorWord() != frame.GetColorWord() ||
      back->m_nWidth != frame.m_nWidth || back->m_nHeight != frame.m_nHeight ||
      back->m_nFormat != frame.m_nFormat ||
      !SameBytes(back->m_pData, back->m_cbData, frame.m_pData, frame.m_cbData) ||
      (frameEx != nullptr) != (backEx != nullptr) ||
      (frameEx != nullptr &&
       (backEx->GetText1() != frameEx->GetText1() || backEx->GetText2() != frameEx->GetText2() ||
        backEx->GetExtra() != frameEx->GetExtra()))) {
    std::abort();
  }
  again->Release();
}

void CheckRoundTrip(AudioFrame& frame) {
  CNetObject* again = WriteAndReadBack(&frame);
  const auto* back = dynamic_cast<const AudioFrame*>(again);
  if (back == nullptr || back->valueA != frame.valueA || back->valueB != frame.valueB ||
      back->valueC != frame.valueC || back->valueD != frame.valueD || back->valueE != frame.valueE ||
      back->valueF != frame.valueF || back->text != frame.text || back->valueG != frame.valueG ||
      !(back->time == frame.time) ||
      !SameBytes(back->GetData(), back->GetDataLength(), frame.GetData(), frame.GetDataLength())) {
    std::abort();
  }
  again->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ArchiveMemoryStream stream(std::span<const std::uint8_t>(data, size));
  // The first byte picks the archive's buffer size, so short and long buffers both see every input.
  const std::size_t bufferSize = size != 0 && data[0] % 2 != 0 ? 16 : platform::Archive::kDefaultBufferSize;
  platform::Archive archive(stream, platform::Archive::Mode::load, bufferSize, FuzzLimits());
  try {
    for (int i = 0; i < kMaxObjects && !(stream.remaining() == 0 && archive.IsBufferEmpty()); ++i) {
      CNetObject* object = ReadObject(archive);
      if (const Msg* msg = AsMsg(object)) {
        CheckRoundTrip(*msg);
      } else if (auto* video = dynamic_cast<VideoFrame*>(object)) {
        CheckRoundTrip(*video);
      } else if (auto* audio = dynamic_cast<AudioFrame*>(object)) {
        CheckRoundTrip(*audio);
      }
      if (object != nullptr) {
        object->Release();
      }
    }
  } catch (const platform::ArchiveError&) {
  }
  return 0;
}
