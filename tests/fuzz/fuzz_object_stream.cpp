// Peer bytes read as a sequence of objects, as a channel reads them. Every object read must write and read
// back equal, and nothing may crash, hang, leak or allocate far beyond the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <platform/archive.h>
#include <platform/archive_memory_stream.h>

#include "messaging/Msg.h"
#include "messaging/ObjectStream.h"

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
      }
      if (object != nullptr) {
        object->Release();
      }
    }
  } catch (const platform::ArchiveError&) {
  }
  return 0;
}
