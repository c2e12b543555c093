#pragma once
// A scoped timing record: when the scope it measures took longer than its threshold, its destructor writes
// a warning with the label, the milliseconds and the caller's text. The video frame's file writing measures
// itself with it.
#include <cstdint>
#include <string>

class CalcTime {
 public:
  static constexpr const char* kLabel = "VideoFrame::Serialize";
  static constexpr std::uint64_t kThresholdMs = 120;

  explicit CalcTime(std::string text);
  ~CalcTime();
  CalcTime(const CalcTime&) = delete;
  CalcTime& operator=(const CalcTime&) = delete;

  // Milliseconds since construction.
  std::uint64_t Elapsed() const;

 private:
  std::string text_;
  std::uint64_t startMs_;
};
