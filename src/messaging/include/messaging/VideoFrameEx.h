#pragma once
// VideoFrameEx: a video frame with two more texts and a block of extra bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/VideoFrame.h"

class VideoFrameEx : public VideoFrame {
 public:
  static const platform::RuntimeClass kClass;  // "VideoFrameEx", versionable schema 2

  VideoFrameEx() = default;
  VideoFrameEx(std::string name, std::int32_t chan, const void* data, std::int32_t color,
               std::uint32_t length, std::int32_t width, std::int32_t height, int copy)
      : VideoFrame(std::move(name), chan, data, color, length, width, height, copy) {}
  // As VideoFrame's copy; the texts and extra bytes are copied.
  VideoFrameEx(VideoFrameEx& source, Copy kind)
      : VideoFrame(source, kind), text1_(source.text1_), text2_(source.text2_), extra_(source.extra_) {}

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
  // The frame's body, then the two texts and the counted extra bytes (limited like any block).
  void Serialize(platform::Archive& archive, std::uint32_t schema) override;

  const std::string& GetText1() const { return text1_; }
  const std::string& GetText2() const { return text2_; }
  const std::vector<std::uint8_t>& GetExtra() const { return extra_; }
  void SetTexts(std::string text1, std::string text2) {
    text1_ = std::move(text1);
    text2_ = std::move(text2);
  }
  void SetExtra(std::vector<std::uint8_t> extra) { extra_ = std::move(extra); }

 private:
  std::string text1_;
  std::string text2_;
  std::vector<std::uint8_t> extra_;
};
