/*
 * Extends the video frame's archive form with two texts and a block of extra bytes after the
 * frame's own part. It also registers a class record whose factory builds an empty object for the
 * stream to fill.
 */
#include "messaging/VideoFrameEx.h"

namespace {

platform::RuntimeObject* CreateVideoFrameEx() {
  return new VideoFrameEx;
}

}  // namespace

// Schema 2, with VideoFrame's class as its base.
constinit const platform::RuntimeClass VideoFrameEx::kClass{"VideoFrameEx", 2, true, &VideoFrame::kClass,
                                                            &CreateVideoFrameEx};

void VideoFrameEx::Serialize(platform::Archive& archive, std::uint32_t schema) {
  if (archive.IsStoring()) {
    // Checked before the frame's own part is written, so that a refusal writes nothing.
    CheckStreamText(archive, text1_, "text");
    CheckStreamText(archive, text2_, "text");
    CheckStreamBlock(archive, extra_.size(), "extra bytes");
  }
  SerializeFrame(archive, schema);
  if (archive.IsStoring()) {
    archive.WriteString(text1_);
    archive.WriteString(text2_);
    // The length goes first as 32 bits, so a reader knows how many bytes follow.
    archive.WriteU32(static_cast<std::uint32_t>(extra_.size()));
    archive.Write(extra_.data(), extra_.size());
  } else {
    archive.ReadString(text1_);
    archive.ReadString(text2_);
    // Reads in the same order the store side writes.
    const std::uint32_t count = archive.ReadU32();
    archive.ReadBlock(count, extra_);
  }
}
