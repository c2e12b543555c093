#include "Vocabulary.h"

#include <cmath>

#include "messaging/NumberText.h"

namespace Relio::Vocabulary {

bool IsCreateLike(std::string_view action) {
  return action == kCreate || action == kInit || action == kEnableEx || action == kChange;
}

bool IsRemoval(std::string_view action) {
  return action == kDelete || action == kDisableEx;
}

namespace {

bool IsDigit(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (IsDigit(text, at)) ++at;
  return at;
}

}  // namespace

double SensorNumber(std::string_view text) {
  // The decimal prefix alone goes to the number reader, so that "nan", "inf" and "0x..." cannot be read.
  std::size_t end = 0;
  while (end < text.size() && (text[end] == ' ' || (text[end] >= '\t' && text[end] <= '\r'))) ++end;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t whole = end;
  end = SkipDigits(text, end);
  bool digits = end > whole;
  if (end < text.size() && (text[end] == '.' || text[end] == ',')) {
    const std::size_t fraction = end + 1;
    end = SkipDigits(text, fraction);
    digits = digits || end > fraction;
  }
  if (!digits) return 0.0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (IsDigit(text, exponent)) end = SkipDigits(text, exponent);
  }
  const double value = ParseDecimal(text.substr(0, end));
  return std::isfinite(value) ? value : 0.0;
}

std::optional<std::uint32_t> ChannelNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (!IsDigit(text, at)) return std::nullopt;
  return ParseUInt32(text);
}

const char* DigitalAction(int state) {
  if (state == 1) return kOn;
  if (state == 0) return kOff;
  return "";
}

std::string FirmwareText(std::uint16_t release) {
  return std::to_string(static_cast<unsigned long>(release));
}

std::string ValueText(double value) {
  return FormatDouble(value);
}

}  // namespace Relio::Vocabulary
